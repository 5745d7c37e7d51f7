#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Declared types of statement parameters and writable fields.
enum class ParamType { Int16, Int32, String, DateTime, Boolean, LongBinary };

struct ParamDecl {
    QString name;
    ParamType type = ParamType::String;
    int size = 0;           // characters, for String; 0 means unlimited
    bool nullable = true;
};

// Converts a value a handler assigned to the declared type, the way the
// statement would when it runs: text to a number by decimal reading, text to a
// date-time in day.month.year order, a number to a date-time as days since
// 30.12.1899. A null stays null. Throws BadValueError naming the value and
// where it came from: the caption of the box or column the user typed it in
// («Таб. №: "12a" — не число»), or else the noun and the declared name.
QVariant convertParam(const ParamDecl &decl, const QVariant &value,
                      const QString &noun = QStringLiteral("Параметр"), const QString &caption = {});

// Kinds of values as the data layer and the views tell them apart.
bool isNullValue(const QVariant &value);       // invalid, or a typed null from the driver
bool isIntegralValue(const QVariant &value);   // any integer type
bool isNumericValue(const QVariant &value);    // integers, floating point and booleans

// Reads "d.M.yyyy", "d.M.yyyy H:mm", "d.M.yyyy H:mm:ss" and "d.M.yyyy H:mm:ss.zzz".
// Returns an invalid QDateTime for anything else.
QDateTime parseDayMonthYear(const QString &text);

// The date-time scale of OLE dates: day 0 is 30.12.1899 at midnight.
QDateTime oleDateToDateTime(double days);
