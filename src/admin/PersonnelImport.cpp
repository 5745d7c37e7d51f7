/*
 * Reads a personnel list, one employee per line with number, full name and department, from
 * delimited text, and loads it into the employee table. detectPersonnelEncoding scans the whole
 * device once to choose UTF-8 or Windows-1251, refusing any other encoding, and then rewinds it.
 * PersonnelReader decodes line by line, guesses the separator from the first non-blank line, skips
 * a header, and counts each rejected line and reports it through onRejected. importPersonnel takes
 * rows from a reader or a vector and inserts, updates or counts as unchanged each one inside one
 * transaction. parsePersonnel chains detection and reading for bytes held in memory.
 */
#include "PersonnelImport.h"

#include "AdminStore.h"
#include "data/DbError.h"
#include "data/Utf8Scan.h"

#include <QBuffer>
#include <QIODevice>

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Windows-1251, bytes 0x80..0xFF.
const char16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// KOI8-R and DOS 866, bytes 0x80..0xFF: only to recognise a file in them.
const char16_t Koi8rHigh[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
const char16_t Cp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Each byte below 0x80 maps to itself and every other byte goes through the table, one QChar per
// byte, so the text has as many characters as the input has bytes.
QString fromCp1251(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += b < 0x80 ? QChar(b) : QChar(Cp1251High[b - 0x80]);
    }
    return text;
}

// Semicolon wins at two or more, or when it is at least as frequent as tabs and commas; tab wins
// likewise over commas; otherwise comma, also for a line with none of them. For "12,Иванов
// И.И.;Склад" there is one semicolon and one comma, so ';' is chosen.
QChar guessSeparator(const QString &line)
{
    const int semicolons = int(line.count(QLatin1Char(';')));
    const int tabs = int(line.count(QLatin1Char('\t')));
    const int commas = int(line.count(QLatin1Char(',')));
    if (semicolons >= 2 || (semicolons > 0 && semicolons >= tabs && semicolons >= commas))
        return QLatin1Char(';');
    if (tabs >= 2 || (tabs > 0 && tabs >= commas))
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

// One line of delimited text; "..." quotes a field, "" inside it is a quote.
QStringList splitFields(const QString &line, QChar separator, bool *ok)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    // A quote opens a quoted field only when nothing but spaces came before it and the field was
    // not quoted already; text after the closing quote is appended to the field as ordinary
    // characters.
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (c == separator) {
            // Every field is trimmed, so spaces at the edges of a field are dropped, even inside
            // quotes.
            fields << field.trimmed();
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    // An unclosed quote marks the line bad, but the fields gathered so far are still returned.
    if (quoted)
        *ok = false;
    // An empty line yields one empty field, never an empty list, so callers may read fields[0].
    fields << field.trimmed();
    return fields;
}

// Basic Cyrillic from А to я, plus Ё and ё.
bool isRussianLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}

// How often each letter (а..я, then ё) stands in Russian text, per ten thousand letters.
constexpr int RussianLetterFrequency[33] = {
    801, 159, 454, 170, 298, 845, 94, 165, 735, 121, 349, 440, 321, 670, 1097, 281,
    473, 547, 626, 262, 26, 97, 48, 144, 73, 36, 4, 190, 174, 32, 64, 201, 4};

// How well the high bytes of a file read as Russian in one single-byte
// encoding: the log-likelihood of each byte as a letter by its frequency in
// Russian; a byte that is no Russian letter counts as rarer than any letter
// (punctuation such as «№» a little, box drawing or another alphabet's letter
// much more), and so does each small letter followed by a capital inside a
// word ("иВАНОВ": KOI8-R read as Windows-1251 or the other way round, whose
// small and capital letters are swapped).
class EncodingScore {
public:
    // The table must hold 128 entries for bytes 0x80..0xFF and outlive the score; the name is kept
    // as a pointer, here only to string literals.
    EncodingScore(const char *name, const char16_t *table) : m_name(name), m_table(table) {}

    // Chunks may be fed one after another: m_previousSmall carries across calls, so a word split
    // between chunks is judged as if whole. ASCII bytes add nothing but end a word.
    void add(const QByteArray &chunk)
    {
        for (const char b : chunk) {
            const auto byte = static_cast<unsigned char>(b);
            if (byte < 0x80) {
                m_previousSmall = false;
                continue;
            }
            const QChar c(m_table[byte - 0x80]);
            if (!isRussianLetter(c)) {
                m_previousSmall = false;
                const bool foreign = c.isLetter() || (c.unicode() >= 0x2500 && c.unicode() <= 0x25FF)
                                     || c.unicode() == 0xFFFD || c.category() == QChar::Other_Control;
                // Letters of other alphabets, box drawing, the replacement character and controls
                // cost 12; any other non-letter, such as punctuation, costs 6.
                m_score -= foreign ? 12.0 : 6.0;
                continue;
            }
            // Only bytes read as Russian letters count; detection needs the winner to have at
            // least one.
            ++m_letters;
            const char16_t lower = c.toLower().unicode();
            // toLower lets a capital share its small letter's frequency; subtracting 0x0430 maps
            // а..я to 0..31, and ё takes index 32. For "о" this adds ln(1097/10000), about −2.21.
            m_score += std::log(RussianLetterFrequency[lower == 0x0451 ? 32 : lower - 0x0430] / 10000.0);
            // A capital right after a small letter costs 3 more on top of its letter score.
            if (m_previousSmall && c.isUpper())
                m_score -= 3.0;
            m_previousSmall = c.isLower();
        }
    }
    double score() const { return m_score; }
    qint64 letters() const { return m_letters; }
    QString name() const { return QString::fromLatin1(m_name); }

private:
    const char *m_name;
    const char16_t *m_table;
    double m_score = 0;
    qint64 m_letters = 0;
    bool m_previousSmall = false;
};

// The text a report may quote: one line, no control characters, at most MaxQuoted characters.
QString quotable(const QString &line)
{
    QString text = line;
    // Control characters, tabs and carriage returns among them, become '?', so the quote stays on
    // one line.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    // A longer line is cut to MaxQuoted − 1 characters plus an ellipsis, so the result is exactly
    // MaxQuoted characters long.
    if (text.size() > PersonnelReader::MaxQuoted)
        text = text.left(PersonnelReader::MaxQuoted - 1) + QChar(0x2026);
    return text;
}

// Throws with the reason and the --encoding value the user can pass to read the file anyway.
[[noreturn]] void refuseEncoding(const QString &why, const QString &name)
{
    throw DbError(QStringLiteral("Файл не в кодировке UTF-8 и не в Windows-1251 (%1); ничего не загружено. "
                                 "Сохраните его в UTF-8 или укажите кодировку: --encoding %2")
                      .arg(why, name));
}

// Decimal digits of any script ("１００１" typed in full width, Arabic-Indic
// digits) read as the digits they are.
QString withLatinDigits(QString text)
{
    // Each decimal digit of any script is replaced by its ASCII digit through digitValue, so
    // full-width "１００１" becomes "1001"; other numeric characters stay as they are.
    for (QChar &c : text) {
        if (c.category() == QChar::Number_DecimalDigit)
            c = QLatin1Char(char('0' + c.digitValue()));
    }
    return text;
}

} // namespace

QString detectPersonnelEncoding(QIODevice &device)
{
    // peek reads without consuming, so UTF-16 byte-order marks are refused before any scanning.
    const QByteArray head = device.peek(4);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        refuseEncoding(QStringLiteral("похоже на UTF-16"), QStringLiteral("UTF-16"));
    Utf8Scan utf8;
    // The single-byte encodings Russian files come in; the first is the one read without being named.
    EncodingScore candidates[] = {{"Windows-1251", Cp1251High}, {"KOI8-R", Koi8rHigh}, {"IBM866", Cp866High}};
    // The whole device is read in 1 MiB chunks, each fed to the UTF-8 scanner and to every
    // candidate score.
    while (!device.atEnd()) {
        const QByteArray chunk = device.read(1 << 20);
        if (chunk.isEmpty())
            break;
        utf8.add(chunk);
        for (EncodingScore &candidate : candidates)
            candidate.add(chunk);
    }
    utf8.finish();
    // Rewinds so that a reader on the same device starts from the first byte; each throw below
    // comes after this, so the device is rewound even on refusal.
    device.seek(0);
    if (utf8.valid())
        return QStringLiteral("UTF-8");
    // Text that is UTF-8 in places is UTF-8 with a damaged byte: read in
    // another encoding, its good names would all turn into other letters.
    if (utf8.meantAsUtf8())
        throw DbError(QStringLiteral("Файл в кодировке UTF-8 повреждён: %1 в UTF-8 стоять не может; "
                                     "ничего не загружено. Исправьте эту строку или, если файл в другой кодировке, "
                                     "укажите её: --encoding Windows-1251 (или KOI8-R, IBM866)")
                          .arg(utf8.badPlace()));
    // The likeliest reading must beat the next by a wide margin (e to the 6th,
    // some 400 to 1): a line or two of names does; a few letters may not.
    std::sort(std::begin(candidates), std::end(candidates),
              [](const EncodingScore &a, const EncodingScore &b) { return a.score() > b.score(); });
    const EncodingScore &best = candidates[0];
    // Scores −500 against −503 are not sure; −500 against −540 are.
    const bool sure = best.letters() > 0 && best.score() - candidates[1].score() >= 6.0;
    if (!sure)
        throw DbError(QStringLiteral("Файл не в кодировке UTF-8, а в какой — по его русским буквам уверенно не определить "
                                     "(Windows-1251, KOI8-R или DOS 866?); ничего не загружено. Сохраните его в UTF-8 "
                                     "или укажите кодировку: --encoding Windows-1251 (или KOI8-R, IBM866)"));
    // Even a confident KOI8-R or DOS 866 verdict is refused with the matching --encoding hint, so
    // only Windows-1251 is ever returned besides UTF-8.
    if (best.name() == QLatin1String("KOI8-R"))
        refuseEncoding(QStringLiteral("похоже на KOI8-R"), QStringLiteral("KOI8-R"));
    if (best.name() == QLatin1String("IBM866"))
        refuseEncoding(QStringLiteral("похоже на DOS 866"), QStringLiteral("IBM866"));
    return QStringLiteral("Windows-1251");
}

PersonnelReader::PersonnelReader(QIODevice &device, const QString &encoding)
    : m_device(device), m_encoding(encoding)
{
    // Any spelling of Windows-1251 ("cp1251", "1251", any case, spaces around) uses the built-in
    // table and no decoder; other names go to QStringDecoder as given, and an unknown name throws.
    const QString name = encoding.trimmed().toLower();
    if (name == QLatin1String("windows-1251") || name == QLatin1String("cp1251") || name == QLatin1String("1251")) {
        m_encoding = QStringLiteral("Windows-1251");
        return;
    }
    // Stateless means each line is decoded on its own, with nothing carried over from the line
    // before.
    m_decoder = std::make_unique<QStringDecoder>(encoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!m_decoder->isValid())
        throw DbError(QStringLiteral("Неизвестная кодировка «%1».").arg(encoding));
}

PersonnelReader::~PersonnelReader() = default;

bool PersonnelReader::nextLine(QString &line, int &lineNo)
{
    // Pieces left from a physical line split at lone CRs come first, each with that physical
    // line's number.
    if (!m_pending.isEmpty()) {
        line = m_pending.takeFirst();
        lineNo = m_pendingLineNo;
        return true;
    }
    if (m_device.atEnd())
        return false;
    // readLine(n) gives at most n - 1 bytes: one more than the limit tells an overlong line.
    QByteArray bytes = m_device.readLine(MaxLineBytes + 2);
    lineNo = ++m_lineNo;
    // Content of exactly MaxLineBytes bytes plus '\n' fits in one read; one byte more leaves the
    // read without a newline and marks the line overlong. The rest is read and dropped up to the
    // newline, and only the first MaxQuoted × 4 bytes are kept, enough for MaxQuoted characters of
    // UTF-8 at up to four bytes each.
    if (bytes.size() > MaxLineBytes && !bytes.endsWith('\n')) {
        // Skip the rest of an overlong line without keeping it.
        const QByteArray start = bytes.left(MaxQuoted * 4);
        while (!m_device.atEnd() && !bytes.endsWith('\n'))
            bytes = m_device.readLine(MaxLineBytes + 2);
        line.clear();
        reject(lineNo, m_decoder ? m_decoder->decode(start) : fromCp1251(start),
               QStringLiteral("строка длиннее %1 байт").arg(MaxLineBytes));
        // The overlong line produces no row; reading goes on with the next line.
        return nextLine(line, lineNo);
    }
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    // A UTF-8 byte-order mark is dropped only from the first line, before decoding, whatever the
    // encoding.
    if (bytes.startsWith("\xEF\xBB\xBF") && lineNo == 1)
        bytes.remove(0, 3);
    const QString text = m_decoder ? m_decoder->decode(bytes) : fromCp1251(bytes);
    // Old Mac files end their lines with a lone CR.
    QStringList pieces = text.split(QLatin1Char('\r'));
    // "a\r\n" splits into "a" and "", leaving just "a"; "a\rb\r" gives "a" and "b". Empty pieces
    // in the middle stay and are skipped by next().
    if (pieces.size() > 1 && pieces.last().isEmpty())
        pieces.removeLast();
    line = pieces.takeFirst();
    m_pending = pieces;
    m_pendingLineNo = lineNo;
    return true;
}

void PersonnelReader::reject(int lineNo, const QString &line, const QString &reason)
{
    // Every rejection is counted, whether or not a handler is set.
    ++m_rejected;
    if (onRejected)
        onRejected({lineNo, quotable(line), reason});
}

bool PersonnelReader::next(PersonnelRow &row)
{
    QString line;
    int lineNo = 0;
    while (nextLine(line, lineNo)) {
        // Whitespace-only lines are skipped without being rejected; header and rejected lines make
        // accept return false, so the loop reads on until a row is accepted or input ends.
        if (line.trimmed().isEmpty())
            continue;
        if (accept(line, lineNo, row))
            return true;
    }
    return false;
}

bool PersonnelReader::accept(const QString &line, int lineNo, PersonnelRow &row)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    // Only the first non-blank line may be a header, and it also fixes the separator for the whole
    // file.
    const bool first = !m_anyLine;
    m_anyLine = true;
    if (m_separator.isNull())
        m_separator = guessSeparator(line);
    bool ok = true;
    QStringList fields = splitFields(line, m_separator, &ok);
    // Quotes and decoding are checked before the header test, so a first line with open quotes is
    // rejected rather than taken as a header.
    if (!ok) {
        reject(lineNo, line, QStringLiteral("не закрыты кавычки"));
        return false;
    }
    // Any replacement character rejects the line, whether the decoder produced it or the text
    // already held it.
    if (line.contains(QChar::ReplacementCharacter)) {
        reject(lineNo, line, QStringLiteral("байт, которого нет в кодировке %1").arg(m_encoding));
        return false;
    }
    // Digits are normalised before the header test and the number check, so full-width numbers
    // pass both.
    fields[0] = withLatinDigits(fields[0]);
    // A header names its columns: nothing numeric in its number field. "1OO1" is a mistyped number.
    if (first && !std::any_of(fields[0].cbegin(), fields[0].cend(), [](QChar c) { return c.isNumber(); })) {
        m_header = quotable(line);
        return false;
    }
    // Since fields are trimmed, this catches control characters inside a field, such as a tab in a
    // comma-separated file.
    for (const QString &field : fields) {
        const bool control = std::any_of(field.cbegin(), field.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
        if (control) {
            reject(lineNo, line, QStringLiteral("управляющий символ в поле"));
            return false;
        }
    }
    if (fields.size() < 3) {
        reject(lineNo, line, QStringLiteral("ожидается три поля: табельный номер, Ф.И.О., подразделение"));
        return false;
    }
    // Extra fields pass when all are empty, so trailing separators as in "12;Иванов;Склад;;" are
    // accepted.
    if (fields.size() > 3 && !fields.mid(3).join(QString()).trimmed().isEmpty()) {
        reject(lineNo, line, QStringLiteral("лишние поля: ожидается три"));
        return false;
    }
    // One to nine ASCII digits, which always fit an int, with a value above zero: "007" is taken
    // as 7, while "0", "-5" and "1 001" are rejected.
    if (!number.match(fields[0]).hasMatch() || fields[0].toInt() <= 0) {
        reject(lineNo, line, QStringLiteral("табельный номер «%1» не является положительным целым числом").arg(quotable(fields[0])));
        return false;
    }
    // The name must not be empty; the department may be.
    if (fields[1].isEmpty()) {
        reject(lineNo, line, QStringLiteral("не указаны Ф.И.О."));
        return false;
    }
    // Lengths count UTF-16 units.
    if (fields[1].size() > 150 || fields[2].size() > 150) {
        reject(lineNo, line, QStringLiteral("Ф.И.О. или подразделение длиннее 150 символов"));
        return false;
    }
    const int tab = fields[0].toInt();
    // The first line with a number wins; a later duplicate is rejected and names the earlier line.
    if (const auto known = m_seen.constFind(tab); known != m_seen.cend()) {
        reject(lineNo, line, QStringLiteral("табельный номер %1 уже встречался в строке %2").arg(tab).arg(known.value()));
        return false;
    }
    // Once MaxEmployees distinct numbers are held, the next new one throws instead of being
    // rejected, ending the read.
    if (m_seen.size() >= MaxEmployees)
        throw DbError(QStringLiteral("В файле больше %1 табельных номеров: это не список сотрудников; ничего не загружено.")
                          .arg(MaxEmployees));
    m_seen.insert(tab, lineNo);
    // The row carries the physical line number, so errors later can point into the file.
    row = {lineNo, tab, fields[1], fields[2]};
    return true;
}

PersonnelFile parsePersonnel(const QByteArray &bytes)
{
    PersonnelFile file;
    // QBuffer needs a non-const byte array, hence the copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QString encoding;
    try {
        encoding = detectPersonnelEncoding(buffer);
    } catch (const DbError &) {
        encoding = QStringLiteral("Windows-1251");   // the caller of this convenience wants rows, not a refusal
    }
    PersonnelReader reader(buffer, encoding);
    // Rejected lines are collected in the result instead of being reported.
    reader.onRejected = [&file](const RejectedLine &r) { file.rejected.append(r); };
    file.encoding = reader.encoding();
    PersonnelRow row;
    while (reader.next(row))
        file.rows.append(row);
    return file;
}

namespace {

void upsert(Connection &connection, const PersonnelRow &row, ImportCounts &counts)
{
    // Looks the employee up by number; only the first result row is compared.
    const auto existing = AdminStatement(connection, QStringLiteral(
                              "SELECT FIO, DEPARTMENT FROM Quorin.dbo.Kelvra_FIO_DATA WHERE TAB = :tab"))
                              .param(intParam("tab"), row.tab)
                              .rows();
    if (existing.isEmpty()) {
        AdminStatement(connection, QStringLiteral(
                           "INSERT INTO Quorin.dbo.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (:tab, :fio, :dep)"))
            .param(intParam("tab"), row.tab)
            .param(textParam("fio"), row.fio)
            .param(textParam("dep"), row.department)
            .execute();
        ++counts.inserted;
    } else if (existing.first().value(0).toString() == row.fio && existing.first().value(1).toString() == row.department) {
        ++counts.unchanged;
    } else {
        AdminStatement(connection, QStringLiteral(
                           "UPDATE Quorin.dbo.Kelvra_FIO_DATA SET FIO = :fio, DEPARTMENT = :dep WHERE TAB = :tab"))
            .param(textParam("fio"), row.fio)
            .param(textParam("dep"), row.department)
            .param(intParam("tab"), row.tab)
            .execute();
        ++counts.updated;
    }
}

} // namespace

ImportCounts importPersonnel(Connection &connection, PersonnelReader &reader)
{
    ImportCounts counts;
    // Commits only if at least one row reached upsert, so a file of only a header or rejected
    // lines commits nothing; an exception from the reader or a statement leaves before commit.
    Transaction transaction(connection);
    PersonnelRow row;
    while (reader.next(row))
        upsert(connection, row, counts);
    if (counts.inserted + counts.updated + counts.unchanged > 0)
        transaction.commit();
    return counts;
}

ImportCounts importPersonnel(Connection &connection, const QVector<PersonnelRow> &rows)
{
    ImportCounts counts;
    Transaction transaction(connection);
    for (const PersonnelRow &row : rows)
        upsert(connection, row, counts);
    // Unlike the reader form, this commits even for an empty vector.
    transaction.commit();
    return counts;
}
