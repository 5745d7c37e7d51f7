#pragma once

#include <QDate>
#include <QVariant>
#include <optional>

// What saving a polyclinic list record writes besides the clerk's own change:
// a record marked done leaves on the 28th of this month with its debt cleared;
// one not done gets the empty date (day 0 of the date scale) and keeps its debt.
struct ListRecordOnSave {
    QVariant dateOut;            // as the data layer reads it: "28.M.yyyy" text, or 0
    std::optional<int> deb;      // the debt to write, when it changes
};
ListRecordOnSave listRecordOnSave(bool done, const QDate &today);
