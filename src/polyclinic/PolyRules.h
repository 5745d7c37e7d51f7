#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

#include "records/PolyListRepository.h"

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

// Why 0 or -5 is no personnel number: every one is positive.
inline const QString NotPositiveNumber = QStringLiteral("табельный номер должен быть больше нуля");

// With tones off the outcome is only returned (many numbers added at once).
enum class AddTones { On, Off };

// One addition (PolyListRepository::add) of the number typed in a box, with
// the outcome's tone. A text that is not a positive number throws
// BadValueError under the box's caption before anything is written.
// tabNoCaption is what the user calls the box the number came from: an
// unreadable number is reported under it.
AddOutcome addToList(TdmMain &dm, const QVariant &typeId, const QString &tabNo,
                     const QString &monthBoxText, const QDate &today, AddTones tones = AddTones::On,
                     const QString &tabNoCaption = QStringLiteral("Таб. №"));
