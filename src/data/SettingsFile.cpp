#include "SettingsFile.h"

#include "DbError.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

[[noreturn]] void refuse(const QString &path, const QString &what)
{
    throw DbError(QStringLiteral("Файл настроек «%1»: %2").arg(QDir::toNativeSeparators(path), what));
}

bool looksLikeUtf16(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.contains('\0');
}

// The value after '=': quoted pieces kept verbatim, an unquoted ';' or '#' ends it.
bool parseValue(QStringView raw, QString *value)
{
    QString out;
    QString pendingBlanks;   // blanks between pieces count only when more follows
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < raw.size()
                && (raw.at(i + 1) == QLatin1Char('"') || raw.at(i + 1) == QLatin1Char('\\'))) {
                out += raw.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                out += c;
            }
            continue;
        }
        if (c == QLatin1Char(';') || c == QLatin1Char('#'))
            break;
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            pendingBlanks += c;
            continue;
        }
        if (!out.isEmpty())
            out += pendingBlanks;
        pendingBlanks.clear();
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            out += c;
    }
    *value = out;
    return !quoted;
}

} // namespace

SettingsFile SettingsFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, QStringLiteral("не удаётся прочитать (%1).").arg(file.errorString()));
    // A settings file is a few hundred bytes; a huge one is a mistake.
    const qint64 limit = 1 << 20;
    if (file.size() > limit)
        refuse(path, QStringLiteral("слишком большой для файла настроек."));
    return parse(file.read(limit), path);
}

SettingsFile SettingsFile::parse(const QByteArray &raw, const QString &path)
{
    if (raw.trimmed().isEmpty())
        refuse(path, QStringLiteral("файл пуст. Нужна секция [Connection] с параметром Driver."));
    if (looksLikeUtf16(raw))
        refuse(path, QStringLiteral("файл сохранён в кодировке UTF-16 («Юникод»). Сохраните его в кодировке UTF-8."));
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        refuse(path, QStringLiteral("файл не в кодировке UTF-8 (или повреждён). Сохраните его в кодировке UTF-8."));

    SettingsFile result;
    result.m_path = path;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const auto control = std::find_if(line.cbegin(), line.cend(), [](QChar c) {
            return c.category() == QChar::Other_Control && c != QLatin1Char('\t');
        });
        if (control != line.cend())
            refuse(path, QStringLiteral("в строке %1 недопустимый управляющий символ.").arg(i + 1));
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            QString rest = close < 0 ? QString() : trimmed.mid(close + 1).trimmed();
            if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')) && !rest.startsWith(QLatin1Char('#'))))
                refuse(path, QStringLiteral("строка %1 не понятна: %2").arg(i + 1).arg(trimmed.left(80)));
            section = trimmed.mid(1, close - 1).trimmed().toLower();
            result.m_sections.insert(section, true);
            continue;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? QString() : trimmed.left(equals).trimmed();
        QString value;
        if (key.isEmpty() || !parseValue(QStringView(trimmed).mid(equals + 1), &value))
            refuse(path, QStringLiteral("строка %1 не понятна: %2").arg(i + 1).arg(trimmed.left(80)));
        result.m_values.insert(keyOf(section, key), value);
    }
    return result;
}

QString SettingsFile::keyOf(const QString &section, const QString &key)
{
    return section.toLower() + QLatin1Char('/') + key.toLower();
}

bool SettingsFile::hasSection(const QString &section) const
{
    return m_sections.contains(section.toLower());
}

bool SettingsFile::contains(const QString &section, const QString &key) const
{
    return m_values.contains(keyOf(section, key));
}

QString SettingsFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    return m_values.value(keyOf(section, key), fallback);
}
