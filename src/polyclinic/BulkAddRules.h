#pragma once

#include <QByteArray>
#include <QDate>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

class TdmMain;

// Entries come back as they are shown: a control character written out as in
// C (a carriage return as the two characters "\r", so that it can neither split
// a line of the window nor hide), and an
// entry longer than MaxEntryChars cut to its start, saying how long it was. No
// personnel number is that long, so a cut entry is refused, and no line of
// any length is ever laid out whole.
inline constexpr int MaxEntryChars = 32;
QString shownEntry(const QString &entry);

// Lines end with a line feed (CRLF too); a carriage return inside a line is
// part of it. Only a file without any line feed (an old Mac file) has its
// lines ended by carriage returns; a pasted text never has.

// Personnel numbers pasted or typed as text: one a line, or a column copied
// from a spreadsheet (the first cell of a line is taken). Blank lines are
// skipped, and so is a first line naming the column ("Табельный №"). A paste
// is read by this before it reaches the box, as a file is.
QStringList numbersFromText(const QString &text);

// Personnel numbers from a CSV file: UTF-8 (with or without a byte-order mark)
// or Windows-1251, fields separated by ';', ',' or tabs, quotes allowed. The
// column whose caption names the personnel number is taken, else the first.
// A UTF-8 file with a damaged byte throws DbError naming its line and place.
QStringList numbersFromCsv(const QByteArray &bytes);

// Why a text is no personnel number, or nothing when it is one: digits only,
// within the range of the store's integer.
std::optional<QString> personnelNumberProblem(const QString &text);

// What adding a list of numbers did, each number in the order given.
struct BulkAddResult {
    QStringList added;            // new list records
    QStringList alreadyListed;    // a record was there and done, or appeared meanwhile
    QStringList debtRaised;       // a record was there and not done: its debt rose
    QStringList unknown;          // not in the personnel table; added by the same rules
    QVector<QPair<QString, QString>> rejected;   // text and why; nothing written
    QStringList repeated;         // given again in the same list; handled once
    QStringList handledEarlier;   // added or raised by an earlier list of the same window: left alone
    QString failure;              // a database error that stopped the run
    QStringList notProcessed;     // left after a stop, by the user or by that error
};

// Adds every number for one list type and month, each by the one-number rules
// with tones off, and tells how each went. progress(done, total) is called
// before each number and once at the end; returning false stops the run.
// handled, when given, holds the numbers earlier runs for the same type and
// month added or raised: they are left alone, so that a list given twice
// never raises a debt twice; this run's are put in.
BulkAddResult addNumbers(TdmMain &dm, const QVariant &typeId, const QString &monthBoxText,
                         const QStringList &numbers, const QDate &today,
                         const std::function<bool(int done, int total)> &progress = {},
                         QSet<qulonglong> *handled = nullptr);

// The summary the clerk reads at the end, one line a kind.
QString bulkAddSummary(const BulkAddResult &result);
