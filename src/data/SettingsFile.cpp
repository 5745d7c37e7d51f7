/*
 * Reads an INI-style settings file into case-insensitive lookups and refuses, with a DbError, any
 * file it cannot read unambiguously. read caps the size and hands the bytes to parse. parse first
 * rejects empty, UTF-16 and non-UTF-8 content with a message saying what the bytes look like. It
 * then walks the lines, keeping the current section, and stores for each key its value, its line,
 * the first line of a repeat and any text cut off by ';' or '#'. The accessors look these up
 * through the lowercased pair built by keyOf.
 */
#include "SettingsFile.h"

#include "DbError.h"
#include "Utf8Scan.h"

#include <QDir>
#include <QFile>

namespace {

[[noreturn]] void refuse(const QString &path, const QString &what)
{
    throw DbError(QStringLiteral("Файл настроек «%1»: %2").arg(QDir::toNativeSeparators(path), what));
}

// UTF-16 shows as a byte-order mark, or as zero bytes in every other place
// (the settings are mostly Latin letters, whose other half is zero).
bool looksLikeUtf16(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    const qsizetype pairs = bytes.size() / 2;
    // Under four bytes there is too little to judge without a byte-order mark.
    if (pairs < 2)
        return false;
    qsizetype zeroEven = 0;
    qsizetype zeroOdd = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        zeroEven += bytes[i] == '\0' ? 1 : 0;
        zeroOdd += bytes[i + 1] == '\0' ? 1 : 0;
    }
    // mostly means at least 30% of the pairs, hardly at most 5%. Example: 100 bytes of English in
    // little-endian UTF-16 give 50 pairs, 50 zero odd bytes and no zero even ones, so 500 >= 150
    // and 0 <= 50 both hold.
    const auto mostly = [pairs](qsizetype n) { return n * 10 >= pairs * 3; };
    const auto hardly = [pairs](qsizetype n) { return n * 20 <= pairs; };
    return (mostly(zeroOdd) && hardly(zeroEven)) || (mostly(zeroEven) && hardly(zeroOdd));
}

// The offset of the first byte that does not start a whole UTF-8 sequence, or -1.
qsizetype firstInvalidUtf8(const QByteArray &bytes)
{
    Utf8Scan scan;
    scan.add(bytes);
    scan.finish();
    return scan.badOffset();
}

int lineAt(const QByteArray &bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// Bytes no text file holds: zero bytes and control characters other than
// tab, line ends and form feed.
bool isBinaryByte(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

// Why bytes that are not UTF-8 cannot be read, in the words of what they are.
QString notUtf8(const QByteArray &bytes)
{
    qsizetype binary = 0;
    qsizetype firstBinary = -1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (isBinaryByte(static_cast<unsigned char>(bytes[i]))) {
            ++binary;
            if (firstBinary < 0)
                firstBinary = i;
        }
    }
    const qsizetype bad = firstInvalidUtf8(bytes);
    // Any zero byte, or binary bytes above one in fifty (3 in 100 bytes: 150 > 100), counts as
    // binary; both cases leave firstBinary set, since a zero byte is itself binary.
    if (bytes.contains('\0') || binary * 50 > bytes.size()) {
        const qsizetype at = firstBinary >= 0 ? firstBinary : bad;
        return QStringLiteral("это не текстовый файл, а двоичные данные (в строке %1 байт 0x%2). "
                              "Нужен текстовый файл в кодировке UTF-8.")
            .arg(lineAt(bytes, at))
            .arg(static_cast<unsigned char>(bytes[at]), 2, 16, QLatin1Char('0'));
    }
    // Russian text saved by an old editor: its letters are the bytes 0xC0..0xFF.
    qsizetype high = 0;
    qsizetype letters = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        high += u >= 0x80 ? 1 : 0;
        letters += u >= 0xC0 || u == 0xA8 || u == 0xB8 ? 1 : 0;
    }
    // Reached only without zero bytes, so the caller refused for invalid UTF-8 and bad is a real
    // offset.
    const QString where = QStringLiteral("в строке %1 байт 0x%2, который в UTF-8 здесь стоять не может")
                              .arg(lineAt(bytes, bad))
                              .arg(static_cast<unsigned char>(bytes[bad]), 2, 16, QLatin1Char('0'));
    // Letters are bytes from 0xC0 up plus 0xA8 and 0xB8. If they make at least 80% of the high
    // bytes (8 of 10: 80 >= 80), the text is taken for Windows-1251.
    if (letters * 10 >= high * 8)
        return QStringLiteral("файл не в кодировке UTF-8 (%1; похоже на русский текст в Windows-1251). "
                              "Сохраните его в кодировке UTF-8.").arg(where);
    return QStringLiteral("файл не в кодировке UTF-8 или повреждён (%1). Сохраните его в кодировке UTF-8.").arg(where);
}

struct Value {
    QString text;
    QString cutOff;   // the ';' or '#' stuck to the value and what followed it
    // False while a quote is left open; parse then refuses the line.
    bool closed = true;
};

// The value after '=': quoted pieces kept verbatim, an unquoted ';' or '#' ends it.
Value parseValue(QStringView raw)
{
    Value v;
    QString &out = v.text;
    QString pendingBlanks;   // blanks between pieces count only when more follows
    bool quoted = false;
    bool any = false;        // anything of the value written yet, quotes included
    bool closedQuote = false;   // the last piece ended with a closing quote
    // Example: ' "a b" c ; x' reads as 'a b c'. The blanks before the first piece and before ';'
    // are dropped, the blank between pieces is kept, and nothing counts as cut off because a blank
    // precedes ';'.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < raw.size()
                && (raw.at(i + 1) == QLatin1Char('"') || raw.at(i + 1) == QLatin1Char('\\'))) {
                out += raw.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
                closedQuote = true;
            } else {
                out += c;
            }
            continue;
        }
        if (c == QLatin1Char(';') || c == QLatin1Char('#')) {
            // "a;b" without a blank before the ';' reads as one value to a person.
            if (any && pendingBlanks.isEmpty() && !closedQuote)
                v.cutOff = raw.mid(i).trimmed().toString();
            break;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            pendingBlanks += c;
            continue;
        }
        // Pending blanks join the value only between written pieces, so leading and trailing
        // blanks never reach it.
        if (!out.isEmpty())
            out += pendingBlanks;
        pendingBlanks.clear();
        any = true;
        closedQuote = false;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            out += c;
    }
    v.closed = !quoted;
    return v;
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
    // read(limit) takes at most 1 MiB even if the file grew after the size check.
    return parse(file.read(limit), path);
}

SettingsFile SettingsFile::parse(const QByteArray &raw, const QString &path)
{
    if (raw.trimmed().isEmpty())
        refuse(path, QStringLiteral("файл пуст. Нужна секция [Connection] с параметром Driver."));
    // UTF-16 is tested before the UTF-8 byte-order mark is stripped; its zero bytes would
    // otherwise be reported as binary data.
    if (looksLikeUtf16(raw))
        refuse(path, QStringLiteral("файл сохранён в кодировке UTF-16 («Юникод»). Сохраните его в кодировке UTF-8."));
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (firstInvalidUtf8(bytes) >= 0 || bytes.contains('\0'))
        refuse(path, notUtf8(bytes));
    const QString text = QString::fromUtf8(bytes);

    SettingsFile result;
    result.m_path = path;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // '\r' was chopped first, so a carriage return inside a line, like any control character
        // other than tab, refuses the file.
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
            // A header needs its ']' and nothing after it but a comment: '[Connection] ; main'
            // passes, while '[Connection] x' is refused.
            QString rest = close < 0 ? QString() : trimmed.mid(close + 1).trimmed();
            if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')) && !rest.startsWith(QLatin1Char('#'))))
                refuse(path, QStringLiteral("строка %1 не понятна: %2").arg(i + 1).arg(trimmed.left(80)));
            const QString name = trimmed.mid(1, close - 1).trimmed();
            // Sections match case-insensitively; m_sectionNames keeps the first spelling seen, and
            // a repeated header continues the same section.
            section = name.toLower();
            if (!result.m_sections.contains(section))
                result.m_sectionNames << name;
            result.m_sections.insert(section, true);
            continue;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? QString() : trimmed.left(equals).trimmed();
        // A line with no '=' or with an empty key gets an unclosed value, so the open-quote check
        // refuses it too.
        const Value value = key.isEmpty() ? Value{{}, {}, false} : parseValue(QStringView(trimmed).mid(equals + 1));
        if (!value.closed)
            refuse(path, QStringLiteral("строка %1 не понятна: %2").arg(i + 1).arg(trimmed.left(80)));
        // Keys before any header fall under the empty section name.
        const QString id = keyOf(section, key);
        // m_repeats takes the first line only once, so a third occurrence still points at the
        // first. The last value and its line win, and m_keys lists the key once, in its first
        // spelling.
        if (result.m_lines.contains(id) && !result.m_repeats.contains(id))
            result.m_repeats.insert(id, result.m_lines.value(id));
        else if (!result.m_lines.contains(id))
            result.m_keys[section] << key;
        result.m_values.insert(id, value.text);
        result.m_lines.insert(id, int(i + 1));
        // cutOff is cleared for a repeat without one, so it always belongs to the value stored.
        if (value.cutOff.isEmpty())
            result.m_cutOff.remove(id);
        else
            result.m_cutOff.insert(id, value.cutOff);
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

QStringList SettingsFile::keys(const QString &section) const
{
    return m_keys.value(section.toLower());
}

int SettingsFile::line(const QString &section, const QString &key) const
{
    // Lines count from 1, so 0 means the key was never seen; firstLineOfRepeat likewise gives 0
    // for a key set only once.
    return m_lines.value(keyOf(section, key));
}

int SettingsFile::firstLineOfRepeat(const QString &section, const QString &key) const
{
    return m_repeats.value(keyOf(section, key));
}

QString SettingsFile::cutOff(const QString &section, const QString &key) const
{
    return m_cutOff.value(keyOf(section, key));
}
