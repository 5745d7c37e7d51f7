/*
 * Turns values assigned to statement parameters into the QVariant type their ParamDecl declares.
 * convertParam calls convert, which dispatches on decl.type to toInteger, toDateTime, toBoolean or
 * toText, and handles byte arrays itself. Each converter either returns the value or calls refuse,
 * which throws a Refusal carrying only the reason. convertParam catches that and rethrows
 * BadValueError with the wording, so Refusal never leaves this file. parseDayMonthYear and
 * oleDateToDateTime also serve toDateTime.
 */
#include "ParamTypes.h"

#include "DbError.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {

// Byte arrays are quoted in messages by their size only, not their contents.
QString shown(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 байт>").arg(value.toByteArray().size());
    return value.toString();
}

// Why a value was refused; convertParam words it for the user, with the
// caption of the box or the parameter's name.
struct Refusal {
    QString why;
};

[[noreturn]] void refuse(const ParamDecl &, const QVariant &, const QString &why)
{
    throw Refusal{why};
}

bool isFloating(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Decimal reading: optional blanks around, an optional sign, digits only.
bool readDecimal(const QString &text, qint64 &out)
{
    // At most 18 digits, so every match fits in qint64 and toLongLong cannot overflow; a 19-digit
    // string is refused as not a number rather than as out of range.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d{1,18})\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    out = match.captured(1).toLongLong(&ok);
    return ok;
}

// low and high are the declared type's range; the result is always an int, since both the Int16
// and Int32 ranges fit in one.
QVariant toInteger(const ParamDecl &decl, const QVariant &value, qint64 low, qint64 high)
{
    qint64 number = 0;
    if (value.typeId() == QMetaType::Bool) {
        number = value.toBool() ? 1 : 0;
    } else if (isIntegralValue(value)) {
        // A ULongLong is compared unsigned before it is read as signed.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(high))
            refuse(decl, value, QStringLiteral("число вне допустимого диапазона"));
        number = value.toLongLong();
    } else if (isFloating(value)) {
        const double d = value.toDouble();
        // Fractions, NaN and infinity are refused: 3.0 passes, 3.5 does not.
        if (!std::isfinite(d) || d != std::floor(d))
            refuse(decl, value, QStringLiteral("не целое число"));
        // The range is checked on the double before the cast, so the cast to qint64 only sees
        // values inside the range.
        if (d < double(low) || d > double(high))
            refuse(decl, value, QStringLiteral("число вне допустимого диапазона"));
        number = qint64(d);
    } else if (value.canConvert<QString>() && value.typeId() != QMetaType::QByteArray) {
        if (!readDecimal(value.toString(), number))
            refuse(decl, value, QStringLiteral("не число"));
    } else {
        refuse(decl, value, QStringLiteral("не число"));
    }
    // For Int16, 40000 fails here because it is above 32767.
    if (number < low || number > high)
        refuse(decl, value, QStringLiteral("число вне допустимого диапазона (от %1 до %2)").arg(low).arg(high));
    return QVariant(int(number));
}

QVariant toDateTime(const ParamDecl &decl, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            refuse(decl, value, QStringLiteral("не дата"));
        return dt;
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!d.isValid())
            refuse(decl, value, QStringLiteral("не дата"));
        // A bare date becomes midnight of that day.
        return QDateTime(d, QTime(0, 0));
    }
    default:
        break;
    }
    if (isIntegralValue(value) || isFloating(value)) {
        const double days = value.toDouble();
        // The magnitude is bounded before oleDateToDateTime turns the number into days.
        if (!std::isfinite(days) || std::fabs(days) > 2958465.0)
            refuse(decl, value, QStringLiteral("не дата"));
        return oleDateToDateTime(days);
    }
    if (value.typeId() == QMetaType::QString) {
        // Only strings are parsed, and only in day.month.year order.
        const QDateTime dt = parseDayMonthYear(value.toString());
        if (!dt.isValid())
            refuse(decl, value, QStringLiteral("не дата (ожидается ДД.ММ.ГГГГ)"));
        return dt;
    }
    refuse(decl, value, QStringLiteral("не дата"));
}

QVariant toBoolean(const ParamDecl &decl, const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isIntegralValue(value) || isFloating(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        // Case and surrounding blanks are ignored; only true, false, 1 and 0 are accepted, so
        // "yes" is refused.
        const QString t = value.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
    }
    refuse(decl, value, QStringLiteral("не логическое значение"));
}

QVariant toText(const ParamDecl &decl, const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        refuse(decl, value, QStringLiteral("не текст"));
    QString text;
    // Dates are written day first, in a form parseDayMonthYear reads back.
    if (value.typeId() == QMetaType::QDateTime)
        text = value.toDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    else if (value.typeId() == QMetaType::QDate)
        text = value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    else if (value.canConvert<QString>())
        text = value.toString();
    else
        refuse(decl, value, QStringLiteral("не текст"));
    if (text.isNull())
        text = QLatin1String("");   // a null text would be bound as NULL, not as empty text
    // Refused rather than cut: a shortened number or name would be stored or searched silently.
    if (decl.size > 0 && text.size() > decl.size)
        refuse(decl, value, QStringLiteral("длиннее допустимых %1 символов").arg(decl.size));
    return text;
}

} // namespace

bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool isIntegralValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNumericValue(const QVariant &value)
{
    return isIntegralValue(value) || isFloating(value) || value.typeId() == QMetaType::Bool;
}

QDateTime oleDateToDateTime(double days)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const double whole = std::trunc(days);
    // The fraction is taken as a distance from the whole day, so -1.25 gives 29.12.1899 plus 0.25
    // day, which is 06:00.
    const double fraction = std::fabs(days - whole);
    // Rounded to whole milliseconds: 0.5 days gives 43200000 ms; a fraction that rounds to a full
    // day lands on the next midnight.
    const qint64 ms = qint64(std::llround(fraction * 86400000.0));
    return epoch.addDays(qint64(whole)).addMSecs(ms);
}

QDateTime parseDayMonthYear(const QString &text)
{
    // Day and month take one or two digits and the year four; the time is optional, seconds are
    // optional within it, and a fraction may follow only the seconds, after '.' or ','.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})"
        "(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,3}))?)?)?\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // Out-of-range parts such as 31.02.2024 give an invalid date and so an invalid result.
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (!m.captured(4).isEmpty()) {
        int msec = 0;
        if (!m.captured(7).isEmpty())
            msec = m.captured(7).leftJustified(3, QLatin1Char('0')).toInt();
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), msec);
        // Hour 24 or minute 60 makes the time invalid and the whole result invalid.
        if (!time.isValid())
            return {};
    }
    return QDateTime(date, time);
}

namespace {

QVariant convert(const ParamDecl &decl, const QVariant &value)
{
    // A null returns as an invalid QVariant whatever the declared type, before any converter runs.
    if (isNullValue(value))
        return QVariant();
    switch (decl.type) {
    case ParamType::Int16:
        return toInteger(decl, value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case ParamType::Int32:
        return toInteger(decl, value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case ParamType::DateTime:
        return toDateTime(decl, value);
    case ParamType::Boolean:
        return toBoolean(decl, value);
    case ParamType::String:
        return toText(decl, value);
    case ParamType::LongBinary:
        // A byte array is kept as it is, a string becomes its UTF-8 bytes, and anything else is
        // refused.
        if (value.typeId() == QMetaType::QByteArray)
            return value;
        if (value.typeId() == QMetaType::QString)
            return value.toString().toUtf8();
        refuse(decl, value, QStringLiteral("не двоичные данные"));
    }
    return value;
}

} // namespace

// With a caption, the message names only the box; without one, it names the noun and decl.name.
QVariant convertParam(const ParamDecl &decl, const QVariant &value, const QString &noun, const QString &caption)
{
    try {
        return convert(decl, value);
    } catch (const Refusal &refusal) {
        // The user is told in the words on the screen; a value no box gave names its parameter.
        if (!caption.isEmpty())
            throw BadValueError(QStringLiteral("%1: \"%2\" — %3.").arg(caption, shown(value), refusal.why));
        throw BadValueError(QStringLiteral("%1 \"%2\": значение \"%3\" — %4.")
                                .arg(noun, decl.name, shown(value), refusal.why));
    }
}
