#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

class TdmMain;

// The list month a month box text stands for, as the day.month.year text the
// data layer reads into DateIN. The year is always today's year, so "Январь"
// chosen in December means January of this year. Nothing for a text outside
// the table (the empty text and a text not chosen yet included).
std::optional<QString> listMonthText(const QString &monthBoxText, const QDate &today);

// Row colour of a list record: three tests in order, each one that holds
// replaces the earlier result; a null Status or Deb satisfies none of them.
enum class RowColour { None, SkyBlue, Yellow, Red };
RowColour listRowColour(const QVariant &status, const QVariant &deb);

// What one addition of a personnel number to a list did.
enum class AddOutcome {
    Inserted,            // a new list record; 3000 Hz for 50 ms
    DebtRaised,          // record exists and is not done: Deb + 1; the double 5000 Hz tone
    DoneLeftAlone,       // record exists and is done: nothing written, silence
    FoundOnSecondCount,  // stored by someone else meanwhile: nothing written; 5000 Hz for 200 ms
    NoMonth,             // month box text outside the table: nothing touched, silence
};

// With tones off the outcome is only returned (many numbers added at once).
enum class AddTones { On, Off };

// One addition: looks the record up for (type, month, number), then raises its
// debt, leaves it alone, or inserts it, and sounds the outcome's tone. The
// personnel number text goes to the data layer unchanged; a text it cannot
// convert throws DbError before anything is written. An insert refused by the
// store's unique key because another workstation stored the same record
// between the count and the insert counts as FoundOnSecondCount; any other
// failure is thrown.
// tabNoCaption is what the user calls the box the number came from: an
// unreadable number is reported under it.
AddOutcome addToList(TdmMain &dm, const QVariant &typeId, const QString &tabNo,
                     const QString &monthBoxText, const QDate &today, AddTones tones = AddTones::On,
                     const QString &tabNoCaption = QStringLiteral("Таб. №"));
