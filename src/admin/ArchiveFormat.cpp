/*
 * Defines the archive's file format: folder and page file names, document.json writing and
 * parsing, and the index.csv header and lines. Writing turns null values into JSON null and leaves
 * out page fields that are not set. Parsing goes through Fields, which treats a missing field and
 * null alike, checks each value's JSON type, length or range, and throws ArchiveError naming the
 * file, page and field. The limits checked are: type, group and number up to 20 characters,
 * category up to 100, page numbers within 16 bits, key within int, and at most 32767 pages. CSV
 * lines are semicolon-separated, end in CRLF and are UTF-8.
 */
#include "ArchiveFormat.h"

#include "picture/PictureFormat.h"
#include "records/FileTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace Archive {

namespace {

// Dates are written in this form and read back with Qt::ISODateWithMs, for example
// 2026-03-05T10:15:00.000.
const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// One part of a folder name, or its stand-in when the store has nothing there.
QString namePart(const QString &text, const QString &none)
{
    const QString safe = safeFileName(text);
    return safe.isEmpty() ? none : safe;
}

QJsonValue jsonText(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}

QJsonValue jsonInt(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toInt());
}

QJsonValue jsonBool(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toBool());
}

QJsonValue jsonDate(const QVariant &value)
{
    const QDateTime date = value.toDateTime();
    // An invalid date is written as null, just like a missing one.
    return value.isNull() || !date.isValid() ? QJsonValue() : QJsonValue(date.toString(kDateFormat));
}

// Reads the fields of one JSON object, each failure naming the file and the field.
class Fields {
public:
    Fields(const QJsonObject &object, const QString &where) : m_object(object), m_where(where) {}

    // Marked noreturn so callers can use it where a throw would stand, with no value returned
    // after it.
    [[noreturn]] void fail(const QString &what) const
    {
        throw ArchiveError(QStringLiteral("«%1»: %2").arg(m_where, what));
    }

    // Text of at most `size` characters, or null (absent or null).
    QVariant text(const QString &name, int size) const
    {
        const QJsonValue v = m_object.value(name);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isString())
            fail(QStringLiteral("поле «%1» должно быть строкой или null.").arg(name));
        // The length is counted in QString characters, which are UTF-16 code units.
        if (v.toString().size() > size)
            fail(QStringLiteral("поле «%1» длиннее %2 символов.").arg(name).arg(size));
        return v.toString();
    }

    // A whole number within the bounds, or null (absent or null).
    std::optional<qint64> integer(const QString &name, qint64 low, qint64 high) const
    {
        const QJsonValue v = m_object.value(name);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // A value that is not a number gives NaN and is refused by the isDouble test. A fraction
        // such as 3.5 fails the floor test, and values outside low and high are refused too.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
            fail(QStringLiteral("поле «%1» должно быть целым числом от %2 до %3 или null.").arg(name).arg(low).arg(high));
        return qint64(d);
    }

    QVariant boolean(const QString &name) const
    {
        const QJsonValue v = m_object.value(name);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isBool())
            fail(QStringLiteral("поле «%1» должно быть true, false или null.").arg(name));
        return v.toBool();
    }

    QVariant date(const QString &name) const
    {
        // A date is first read as text of at most 64 characters.
        const QVariant t = text(name, 64);
        if (t.isNull())
            return {};
        const QDateTime date = QDateTime::fromString(t.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            fail(QStringLiteral("поле «%1»: «%2» не дата вида 2026-03-05T10:15:00.000.").arg(name, t.toString()));
        return date;
    }

    QJsonValue value(const QString &name) const { return m_object.value(name); }

private:
    QJsonObject m_object;
    QString m_where;
};

bool isPlainFileName(const QString &name)
{
    // A plain name has no path separator or NUL, is not "." or "..", and is left unchanged by
    // safeFileName, so a page file always names a file directly inside its document folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
           && !name.contains(u'\\') && !name.contains(QChar(0)) && safeFileName(name) == name;
}

bool isSha256Hex(const QString &text)
{
    // Only lowercase digits pass, so callers lower the text before checking it.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

Page parsePage(const QJsonValue &value, int order, const QString &where)
{
    // Pages are counted from 1 in the order of the JSON array, and messages name the page by this
    // position.
    const QString place = QStringLiteral("%1, страница %2").arg(where).arg(order);
    if (!value.isObject())
        throw ArchiveError(QStringLiteral("«%1»: описание страницы должно быть объектом.").arg(place));
    const Fields f(value.toObject(), place);
    Page page;
    const QJsonValue file = f.value(QStringLiteral("file"));
    if (!file.isString() || !isPlainFileName(file.toString()))
        f.fail(QStringLiteral("поле «file» должно быть именем файла в папке документа."));
    page.file = file.toString();
    // A missing or null number leaves page.number at its default.
    if (const std::optional<qint64> n = f.integer(QStringLiteral("number"), -32768, 32767))
        page.number = int(*n);
    page.bytes = f.integer(QStringLiteral("bytes"), 0, std::numeric_limits<qint64>::max() / 2);
    const QVariant sha = f.text(QStringLiteral("sha256"), 64);
    if (!sha.isNull()) {
        if (!isSha256Hex(sha.toString().toLower()))
            f.fail(QStringLiteral("поле «sha256» должно быть 64 шестнадцатеричными цифрами."));
        // Stored lowercase so that it compares directly with sha256Hex.
        page.sha256 = sha.toString().toLower().toLatin1();
    }
    // A page text has no length limit other than the int maximum.
    const QVariant text = f.text(QStringLiteral("text"), std::numeric_limits<int>::max());
    if (!text.isNull())
        page.text = text.toString();
    return page;
}

QString yesNo(const QVariant &value)
{
    if (value.isNull())
        return {};
    return value.toBool() ? QStringLiteral("да") : QStringLiteral("нет");
}

QString textCell(const QString &text)
{
    return csvQuoted(looksLikeFormula(text) ? u'\'' + text : text);
}

QByteArray csvLine(const QStringList &cells)
{
    // Cells are joined with ';' and each line ends in CRLF.
    return (cells.join(u';') + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

QString folderName(const QVariant &date, const QVariant &type, const QVariant &number)
{
    const QDateTime dt = date.toDateTime();
    const QString day = date.isNull() || !dt.isValid() ? QStringLiteral("без_даты") : dt.toString(QStringLiteral("yyyy-MM-dd"));
    QString name = day + u'_' + namePart(type.toString(), QStringLiteral("без_типа")) + u'_'
                   + namePart(number.toString(), QStringLiteral("без_номера"));
    // Windows drops a name's trailing dots and blanks, which would join two folders.
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
        name[i] = u'_';
    return name;
}

QString FolderNames::unique(const QString &name)
{
    QString candidate = name;
    // Names are compared case-folded. For example, with "A" already used, "a" becomes "a_2" and a
    // third "A" becomes "A_3".
    for (int n = 2; m_used.contains(candidate.toCaseFolded()); ++n)
        candidate = name + u'_' + QString::number(n);
    m_used.insert(candidate.toCaseFolded());
    return candidate;
}

QString pageFileName(int order, int count, const QByteArray &bytes)
{
    // At least three digits are used, so 1500 pages give a width of 4 and the seventh page is
    // "0007". The suffix comes from the picture format detected in the first 16 bytes.
    const int width = qMax(3, int(QString::number(count).size()));
    return QStringLiteral("%1.%2").arg(order, width, 10, QLatin1Char('0'))
        .arg(pictureFileSuffix(pictureFormatOf(bytes.left(16))));
}

QByteArray documentJson(const Document &document)
{
    QJsonArray pages;
    for (const Page &page : document.pages) {
        QJsonObject p{{QStringLiteral("file"), page.file}, {QStringLiteral("number"), jsonInt(page.number)}};
        // The size is stored as a JSON number, which is a double.
        if (page.bytes)
            p.insert(QStringLiteral("bytes"), double(*page.bytes));
        if (!page.sha256.isEmpty())
            p.insert(QStringLiteral("sha256"), QString::fromLatin1(page.sha256));
        if (page.text)
            p.insert(QStringLiteral("text"), *page.text);
        pages.append(p);
    }
    QJsonObject o{{QStringLiteral("format"), Format},
                  {QStringLiteral("version"), Version},
                  {QStringLiteral("type"), jsonText(document.type)},
                  {QStringLiteral("category"), jsonText(document.category)},
                  {QStringLiteral("group"), jsonText(document.group)},
                  {QStringLiteral("number"), jsonText(document.number)},
                  {QStringLiteral("date"), jsonDate(document.date)},
                  {QStringLiteral("importance"), jsonBool(document.importance)},
                  {QStringLiteral("pages"), pages}};
    // key is written only when present, and parseDocumentJson accepts only 0 to the int maximum
    // for it.
    if (document.key)
        o.insert(QStringLiteral("key"), *document.key);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

Document parseDocumentJson(const QByteArray &json, const QString &where)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw ArchiveError(QStringLiteral("«%1»: не JSON (%2, позиция %3).").arg(where, error.errorString()).arg(error.offset));
    if (!parsed.isObject())
        throw ArchiveError(QStringLiteral("«%1»: ожидался объект JSON.").arg(where));
    const Fields f(parsed.object(), where);
    // Both format and version must match exactly. A missing version reads as -1 and is refused.
    if (f.value(QStringLiteral("format")).toString() != Format)
        f.fail(QStringLiteral("это не описание документа архива Kelvra (поле «format» не «%1»).").arg(Format));
    if (f.value(QStringLiteral("version")).toInt(-1) != Version)
        f.fail(QStringLiteral("версия архива %1 не поддерживается (поддерживается %2).")
                   .arg(f.value(QStringLiteral("version")).toVariant().toString()).arg(Version));
    Document d;
    if (const std::optional<qint64> key = f.integer(QStringLiteral("key"), 0, std::numeric_limits<int>::max()))
        d.key = int(*key);
    d.type = f.text(QStringLiteral("type"), 20);
    d.category = f.text(QStringLiteral("category"), 100);
    d.group = f.text(QStringLiteral("group"), 20);
    d.number = f.text(QStringLiteral("number"), 20);
    d.date = f.date(QStringLiteral("date"));
    d.importance = f.boolean(QStringLiteral("importance"));
    const QJsonValue pages = f.value(QStringLiteral("pages"));
    if (!pages.isArray())
        f.fail(QStringLiteral("поле «pages» должно быть списком страниц."));
    QSet<QString> files;
    for (const QJsonValue &p : pages.toArray()) {
        Page page = parsePage(p, int(d.pages.size()) + 1, where);
        // Duplicates are checked case-folded, so "001.jpg" and "001.JPG" conflict, just as they
        // would on a case-insensitive disk.
        if (files.contains(page.file.toCaseFolded()))
            f.fail(QStringLiteral("файл «%1» назван у двух страниц.").arg(page.file));
        files.insert(page.file.toCaseFolded());
        d.pages.append(std::move(page));
    }
    // The page limit is checked only after the whole array is parsed.
    if (d.pages.size() > 32767)
        f.fail(QStringLiteral("страниц больше, чем помещается в счётчик документа (32767)."));
    return d;
}

QByteArray indexHeader()
{
    return QByteArray("\xEF\xBB\xBF")
           + csvLine({QStringLiteral("Папка"), QStringLiteral("Группа"), QStringLiteral("Категория"), QStringLiteral("Тип"),
                      QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Важный"), QStringLiteral("Страниц")});
}

QByteArray indexLine(const QString &folder, const Document &document)
{
    // The date is shown as dd.MM.yyyy, and an invalid or missing date leaves the cell empty.
    // Importance is shown as the yes or no word, or empty when null.
    const QDateTime date = document.date.toDateTime();
    return csvLine({textCell(folder), textCell(document.group.toString()), textCell(document.category.toString()),
                    textCell(document.type.toString()), textCell(document.number.toString()),
                    date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString(), yesNo(document.importance),
                    QString::number(document.pages.size())});
}

} // namespace Archive
