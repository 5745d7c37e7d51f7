#pragma once

#include <QByteArray>
#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

class TdmMain;

// Personnel numbers pasted as text: one a line, or a column copied from a
// spreadsheet (the first cell of a line is taken). Blank lines are skipped, and
// so is a first line naming the column ("Табельный №").
QStringList numbersFromText(const QString &text);

// Personnel numbers from a CSV file: UTF-8 (with or without a byte-order mark)
// or Windows-1251, fields separated by ';', ',' or tabs, quotes allowed. The
// column whose caption names the personnel number is taken, else the first.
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
    QString failure;              // a database error that stopped the run
    QStringList notProcessed;     // left after a stop, by the user or by that error
};

// Adds every number for one list type and month, each by the one-number rules
// with tones off, and tells how each went. progress(done, total) is called
// before each number and once at the end; returning false stops the run.
BulkAddResult addNumbers(TdmMain &dm, const QVariant &typeId, const QString &monthBoxText,
                         const QStringList &numbers, const QDate &today,
                         const std::function<bool(int done, int total)> &progress = {});

// The summary the clerk reads at the end, one line a kind.
QString bulkAddSummary(const BulkAddResult &result);
