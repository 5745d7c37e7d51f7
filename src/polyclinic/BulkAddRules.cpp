/*
 * Turns pasted text or CSV bytes into lists of personnel numbers, adds them one by one through the
 * one-number rules, and sums up how each went. numbersFromText and numbersFromCsv return entries
 * already in shown form. addNumbers checks each entry with personnelNumberProblem, skips repeats
 * by numeric value and numbers the window handled before, asks PersonnelCheck about each number,
 * and then calls addToList. The BulkAddResult it fills is what bulkAddSummary renders. A cut entry
 * is longer than MaxEntryChars, so the number check always refuses it.
 */
#include "BulkAddRules.h"

#include "PolyRules.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Utf8Scan.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <limits>
#include <memory>

namespace {

bool namesPersonnelNumber(const QString &caption)
{
    // A caption counts when it contains "таб" in any case, so "Табельный №" and "ТАБ. НОМЕР" both
    // do.
    return caption.contains(QStringLiteral("таб"), Qt::CaseInsensitive);
}

QString cleaned(QString cell)
{
    // One pair of enclosing quotes is stripped and doubled quotes become single ones: "0015" gives
    // 0015, "a""b" gives a"b. A lone quote stays as it is.
    cell = cell.trimmed();
    if (cell.size() >= 2 && cell.front() == u'"' && cell.back() == u'"')
        cell = cell.mid(1, cell.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")).trimmed();
    return cell;
}

// One CSV record's fields; quotes may hold separators.
QStringList csvFields(const QString &line, QChar separator)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == separator) {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field.trimmed();
    return fields;
}

QString decoded(const QByteArray &bytes)
{
    // Tried in order: valid UTF-8, then the damaged-UTF-8 error, then Windows-1251. Latin-1 is
    // used only when no Windows-1251 decoder is available.
    Utf8Scan scan;
    scan.add(bytes);
    scan.finish();
    if (scan.valid())
        return QString::fromUtf8(bytes);
    // Whole UTF-8 sequences and a bad byte: a damaged UTF-8 file, not Windows-1251.
    if (scan.meantAsUtf8())
        throw DbError(QStringLiteral("Файл в кодировке UTF-8 повреждён: %1 в UTF-8 стоять не может. "
                                     "Исправьте эту строку или сохраните файл заново.")
                          .arg(scan.badPlace()));
    QStringDecoder cp1251("windows-1251");
    if (cp1251.isValid())
        return cp1251(bytes);
    return QString::fromLatin1(bytes);
}

// crEndsLines: a text without any line feed has its lines ended by carriage returns.
QStringList nonBlankLines(const QString &text, bool crEndsLines)
{
    // With crEndsLines false, a carriage return never ends a line: pasted "1\r2" stays one line,
    // is shown as 1\r2 and is refused as no number. With it true and no line feed, the same text
    // gives two lines.
    const QChar end = text.contains(u'\n') || !crEndsLines ? QChar(u'\n') : QChar(u'\r');
    QStringList lines;
    for (QString line : text.split(end)) {
        // Only one CR, at the very end, is taken off: the rest of a CRLF ending.
        if (end == u'\n' && line.endsWith(u'\r'))
            line.chop(1);
        // Whitespace-only lines are dropped; the lines kept are not trimmed here.
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// Whether the number is in the personnel table. Asked with a statement of its
// own, so that the data module's datasets keep their parameters.
class PersonnelCheck {
public:
    explicit PersonnelCheck(TdmMain &dm)
        : m_query(QStringLiteral("qryBulkKnownTabNo"), dm.conADOMain)
    {
        m_query.setSql(QStringLiteral("SELECT COUNT(*) AS Known FROM Quorin.dbo.Kelvra_FIO_DATA WHERE TAB = :TabNo"));
        m_query.declareParam({QStringLiteral("TabNo"), ParamType::Int32, 0, true});
    }
    bool known(const QString &number)
    {
        m_query.setParam(QStringLiteral("TabNo"), number);
        // The first call opens the query; later calls run it again with the new parameter, so one
        // prepared statement serves the whole run.
        if (m_query.isOpen())
            m_query.requery();
        else
            m_query.open();
        // A count above zero means at least one personnel row has that number.
        return m_query.field(QStringLiteral("Known")).toInt() > 0;
    }

private:
    Dataset m_query;
};

QString listed(const QStringList &numbers)
{
    // Empty gives "0"; otherwise the count comes first, as in "2: 15, 27".
    return numbers.isEmpty() ? QStringLiteral("0") : QStringLiteral("%1: %2").arg(numbers.size()).arg(numbers.join(QStringLiteral(", ")));
}

} // namespace

QString shownEntry(const QString &entry)
{
    constexpr int ShownChars = 16;
    // Shown once already (read back from the window): it stays as it is.
    static const QRegularExpression alreadyCut(QStringLiteral("^.{0,%1}… \\(обрезано, длина [0-9]+\\)$").arg(ShownChars),
                                               QRegularExpression::DotMatchesEverythingOption);
    // An entry is cut only when it is longer than MaxEntryChars and not already in cut form. A
    // 40-character entry becomes its first 16 characters plus "… (обрезано, длина 40)", 38
    // characters in all. That is still over 32, so personnelNumberProblem refuses it.
    const bool cut = entry.size() > MaxEntryChars && !alreadyCut.match(entry).hasMatch();
    QString shown;
    for (const QChar c : cut ? entry.left(ShownChars) : entry) {
        // Written out as in C, in characters every font has.
        switch (c.unicode()) {
        case 0: shown += QStringLiteral("\\0"); break;
        case '\t': shown += QStringLiteral("\\t"); break;
        case '\r': shown += QStringLiteral("\\r"); break;
        default:
            // The other C0 controls and DEL become \x and two lowercase hex digits, so 0x1B shows
            // as \x1b.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                shown += c;
        }
    }
    if (cut)
        shown += QStringLiteral("… (обрезано, длина %1)").arg(entry.size());
    return shown;
}

QStringList numbersFromText(const QString &text)
{
    QStringList numbers;
    const QStringList lines = nonBlankLines(text, false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A row copied from a spreadsheet: its cells are separated by tabs.
        QString cell;
        // Empty leading cells are skipped; the first cell that is not blank is the number.
        for (const QString &c : lines[i].split(u'\t')) {
            if (!c.trimmed().isEmpty()) {
                cell = cleaned(c);
                break;
            }
        }
        // Only the first line may be a caption. A later line containing "таб" is kept, and the
        // number check refuses it.
        if (i == 0 && namesPersonnelNumber(cell))
            continue;
        if (!cell.isEmpty())
            numbers << shownEntry(cell);
    }
    return numbers;
}

QStringList numbersFromCsv(const QByteArray &bytes)
{
    QString text = decoded(bytes);
    // The byte-order mark is dropped after decoding, so that it cannot stick to the first caption
    // or number.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = nonBlankLines(text, true);
    if (lines.isEmpty())
        return {};

    // The separator is the one the first line uses most.
    QChar separator = u';';
    qsizetype most = -1;
    // The strict comparison keeps the earlier candidate on a tie. A line with no separator, or
    // with ';' and ',' once each as in "Таб;ФИО,Имя", gives ';'.
    for (const QChar candidate : {QChar(u';'), QChar(u','), QChar(u'\t')}) {
        const qsizetype count = lines.first().count(candidate);
        if (count > most) {
            most = count;
            separator = candidate;
        }
    }

    int column = 0;
    qsizetype first = 0;
    const QStringList captions = csvFields(lines.first(), separator);
    // The first caption naming the personnel number picks the column and makes the first line a
    // header. Without one, column 0 is taken and the first line is data.
    for (int c = 0; c < captions.size(); ++c) {
        if (namesPersonnelNumber(captions[c])) {
            column = c;
            first = 1;
            break;
        }
    }
    QStringList numbers;
    for (qsizetype i = first; i < lines.size(); ++i) {
        // value() gives an empty string for a row with fewer fields, so such a row is skipped.
        const QString cell = csvFields(lines[i], separator).value(column).trimmed();
        if (!cell.isEmpty())
            numbers << shownEntry(cell);
    }
    return numbers;
}

std::optional<QString> personnelNumberProblem(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Length is tested first, so the later checks only see short text; 33 digits are already too
    // long.
    if (text.size() > MaxEntryChars)
        return QStringLiteral("слишком длинная запись");
    if (!digits.match(text).hasMatch())
        return QStringLiteral("не число");
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // toULongLong fails past the 64-bit range, and such text is above the qint32 maximum anyway:
    // "2147483648" gives "больше 2147483647".
    if (!ok || value > qulonglong(std::numeric_limits<qint32>::max()))
        return QStringLiteral("больше %1").arg(std::numeric_limits<qint32>::max());
    // Text that is all zeros, such as "000", is digits and in range but not positive.
    if (value == 0)
        return NotPositiveNumber;
    return std::nullopt;
}

BulkAddResult addNumbers(TdmMain &dm, const QVariant &typeId, const QString &monthBoxText,
                         const QStringList &numbers, const QDate &today,
                         const std::function<bool(int, int)> &progress, QSet<qulonglong> *handled)
{
    BulkAddResult result;
    PersonnelCheck personnel(dm);
    QSet<qulonglong> seen;
    const int total = int(numbers.size());
    for (int i = 0; i < total; ++i) {
        const QString &number = numbers[i];
        // A stop before the i-th number lists that number and the rest as not processed, and
        // returns without the final progress call.
        if (progress && !progress(i, total)) {
            result.notProcessed = numbers.mid(i);
            return result;
        }
        if (const std::optional<QString> problem = personnelNumberProblem(number)) {
            result.rejected.append({number, *problem});
            continue;
        }
        // "0015" and "15" are one employee.
        const qulonglong value = number.toULongLong();
        if (seen.contains(value)) {
            result.repeated << number;
            continue;
        }
        // The value is marked seen before the handled check, so a second copy of a number handled
        // earlier is reported as a repeat.
        seen.insert(value);
        if (handled && handled->contains(value)) {
            result.handledEarlier << number;
            continue;
        }
        try {
            // An unknown number is still added; this check only reports it.
            if (!personnel.known(number))
                result.unknown << number;
            switch (addToList(dm, typeId, number, monthBoxText, today, AddTones::Off)) {
            case AddOutcome::Inserted:
                result.added << number;
                // Only inserted and raised numbers go into handled. A number found already listed,
                // or refused, is tried again by a later run.
                if (handled)
                    handled->insert(value);
                break;
            case AddOutcome::DebtRaised:
                result.debtRaised << number;
                if (handled)
                    handled->insert(value);
                break;
            case AddOutcome::DoneLeftAlone:
            case AddOutcome::FoundOnSecondCount:
                result.alreadyListed << number;
                break;
            case AddOutcome::NoMonth:
                result.rejected.append({number, QStringLiteral("не выбран месяц")});
                break;
            }
        } catch (const DbError &e) {
            // The store failed: what was written stays, the rest is told, not tried.
            result.failure = e.message();
            // The rest begins with the number whose write failed.
            result.notProcessed = numbers.mid(i);
            break;
        }
    }
    // Reached after a full run or a database stop, so that the bar shows the end.
    if (progress)
        progress(total, total);
    return result;
}

QString bulkAddSummary(const BulkAddResult &result)
{
    QStringList rejected;
    for (const auto &[text, why] : result.rejected)
        rejected << QStringLiteral("%1 (%2)").arg(text, why);

    QStringList lines;
    // The first five kinds are always listed, with "0" when empty; the ones after them only when
    // they have entries.
    lines << QStringLiteral("Добавлено — %1").arg(listed(result.added));
    lines << QStringLiteral("Уже в списке — %1").arg(listed(result.alreadyListed));
    lines << QStringLiteral("Долг увеличен — %1").arg(listed(result.debtRaised));
    lines << QStringLiteral("Нет в кадровой базе — %1").arg(listed(result.unknown))
                 + (result.unknown.isEmpty() ? QString() : QStringLiteral(" (внесены в список, проверьте номера)"));
    lines << QStringLiteral("Отклонено — %1").arg(listed(rejected));
    if (!result.repeated.isEmpty())
        lines << QStringLiteral("Повторы, внесены один раз — %1").arg(listed(result.repeated));
    if (!result.handledEarlier.isEmpty())
        lines << QStringLiteral("Уже внесены в этом окне, не тронуты — %1").arg(listed(result.handledEarlier));
    if (!result.failure.isEmpty())
        lines << QStringLiteral("Остановлено ошибкой: %1").arg(result.failure);
    if (!result.notProcessed.isEmpty())
        lines << QStringLiteral("Не обработаны — %1").arg(listed(result.notProcessed));
    return lines.join(u'\n');
}
