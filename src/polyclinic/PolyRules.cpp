/*
 * Turns the month box text into the list month, picks a row colour from Status and Deb, and adds
 * one typed personnel number to a list. addToList works in a fixed order. It resolves the month,
 * converts the number and then the type, writes through polyList->add, and only after that plays
 * the outcome's tones. Any refusal before the write therefore leaves the table untouched and
 * sounds nothing.
 */
#include "PolyRules.h"

#include "PlayTone.h"
#include "records/TdmMain.h"
#include "data/DbError.h"
#include "data/ParamTypes.h"

#include <QStringList>
#include <exception>

std::optional<QString> listMonthText(const QString &monthBoxText, const QDate &today)
{
    // Only the year comes from today; the month comes from the box text or, for the current month,
    // from today.
    const QString year = QString::number(today.year());
    // Compared whole and case-sensitively, as the month table stores them.
    if (monthBoxText == QLatin1String(" ") || monthBoxText == QStringLiteral("Текущий"))
        return QStringLiteral("01.%1.%2").arg(today.month()).arg(year);

    static const QStringList names = {
        QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
        QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
        QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
        QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь"),
    };
    const int index = names.indexOf(monthBoxText);
    if (index < 0)
        return std::nullopt;
    // The table position gives the month number, padded to two digits. "Март" is at index 2, so
    // the result is "01.03." followed by today's year.
    return QStringLiteral("01.%1.%2").arg(index + 1, 2, 10, QLatin1Char('0')).arg(year);
}

RowColour listRowColour(const QVariant &status, const QVariant &deb)
{
    // Worked cases: Status false with Deb 0 gives SkyBlue. Deb 1 gives Yellow whatever the Status.
    // Deb 3 passes the Yellow test and then the Red one, so Red wins.
    RowColour colour = RowColour::None;
    if (!isNullValue(status) && !status.toBool())
        colour = RowColour::SkyBlue;
    if (!isNullValue(deb) && deb.toLongLong() > 0)
        colour = RowColour::Yellow;
    if (!isNullValue(deb) && deb.toLongLong() > 1)
        colour = RowColour::Red;
    return colour;
}

AddOutcome addToList(TdmMain &dm, const QVariant &typeId, const QString &tabNo,
                     const QString &monthBoxText, const QDate &today, AddTones tones, const QString &tabNoCaption)
{
    // Without a list month the record would get none: refuse before touching anything.
    const std::optional<QString> dateIn = listMonthText(monthBoxText, today);
    if (!dateIn)
        return AddOutcome::NoMonth;
    // Read where it was typed, so that the message names the box.
    const QVariant number = convertParam({QStringLiteral("TabNo"), ParamType::Int32, 0, true}, tabNo,
                                         QStringLiteral("Параметр"), tabNoCaption);
    // A text that does not convert gives a null here, and 0 or -5 gives a non-positive number;
    // both are refused under the box's caption.
    if (number.isNull() || number.toInt() <= 0)
        throw BadValueError(QStringLiteral("%1: \"%2\" — %3.").arg(tabNoCaption, tabNo.trimmed(), NotPositiveNumber));
    const QVariant type = convertParam({QStringLiteral("id_type"), ParamType::Int32, 0, true}, typeId);
    // The list month reaches the repository as the first day of that month, a QDate rather than
    // text.
    const AddOutcome outcome = dm.polyList->add(type.toInt(), number.toInt(), parseDayMonthYear(*dateIn).date());
    if (tones == AddTones::Off)
        return outcome;
    // Inserted sounds one short high beep. DebtRaised sounds two long beeps 100 ms apart.
    // FoundOnSecondCount sounds one medium beep. DoneLeftAlone sounds nothing.
    switch (outcome) {
    case AddOutcome::Inserted:
        PlayTone(3000, 50);
        break;
    case AddOutcome::DebtRaised:
        PlayTone(5000, 500);
        Pause(100);
        PlayTone(5000, 500);
        break;
    case AddOutcome::FoundOnSecondCount:
        PlayTone(5000, 200);
        break;
    case AddOutcome::DoneLeftAlone:
    case AddOutcome::NoMonth:
        break;
    }
    return outcome;
}
