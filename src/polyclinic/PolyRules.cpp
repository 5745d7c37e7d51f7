#include "PolyRules.h"

#include "PlayTone.h"
#include "data/DataModuleMain.h"
#include "data/DbError.h"

#include <QStringList>
#include <exception>

std::optional<QString> listMonthText(const QString &monthBoxText, const QDate &today)
{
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
    return QStringLiteral("01.%1.%2").arg(index + 1, 2, 10, QLatin1Char('0')).arg(year);
}

RowColour listRowColour(const QVariant &status, const QVariant &deb)
{
    RowColour colour = RowColour::None;
    if (!isNullValue(status) && !status.toBool())
        colour = RowColour::SkyBlue;
    if (!isNullValue(deb) && deb.toLongLong() > 0)
        colour = RowColour::Yellow;
    if (!isNullValue(deb) && deb.toLongLong() > 1)
        colour = RowColour::Red;
    return colour;
}

namespace {

// The start-up window opens the lookup and the count; a module used on its own may not have.
void requery(Dataset &dataset)
{
    if (dataset.isOpen())
        dataset.requery();
    else
        dataset.open();
}

int countStored(TdmMain &dm)
{
    requery(*dm.qryADOFlurCheckExist);
    return dm.qryADOFlurCheckExist->field(QStringLiteral("TabExist")).toInt();
}

AddOutcome foundOnSecondCount(AddTones tones)
{
    if (tones == AddTones::On)
        PlayTone(5000, 200);
    return AddOutcome::FoundOnSecondCount;
}

} // namespace

AddOutcome addToList(TdmMain &dm, const QVariant &typeId, const QString &tabNo,
                     const QString &monthBoxText, const QDate &today, AddTones tones, const QString &tabNoCaption)
{
    // Without a list month the record would get none, or the one the previous
    // addition left in the parameters: refuse before touching anything.
    const std::optional<QString> dateIn = listMonthText(monthBoxText, today);
    if (!dateIn)
        return AddOutcome::NoMonth;

    for (Dataset *dataset : {dm.qryADOFlurAdd, dm.qryADOFlurCheckExist, dm.qryADOPrevTabCheck}) {
        dataset->setParam(QStringLiteral("TabNo"), tabNo, tabNoCaption);
        dataset->setParam(QStringLiteral("id_type"), typeId);
    }
    for (Dataset *dataset : {dm.qryADOFlurAdd, dm.qryADOFlurCheckExist, dm.qryADOPrevTabCheck, dm.qryADOFlurPrevUpdate})
        dataset->setParam(QStringLiteral("DateIN"), *dateIn);

    Dataset &lookup = *dm.qryADOPrevTabCheck;
    requery(lookup);

    if (lookup.recordCount() > 0) {
        if (lookup.field(QStringLiteral("Status")).toBool())
            return AddOutcome::DoneLeftAlone;
        const QVariant deb = lookup.field(QStringLiteral("Deb"));
        dm.qryADOFlurPrevUpdate->setParam(QStringLiteral("id"), lookup.field(QStringLiteral("id")));
        dm.qryADOFlurPrevUpdate->setParam(QStringLiteral("Deb"), isNullValue(deb) ? QVariant() : QVariant(deb.toInt() + 1));
        dm.qryADOFlurPrevUpdate->execute();
        if (tones == AddTones::On) {
            PlayTone(5000, 500);
            Pause(100);
            PlayTone(5000, 500);
        }
        return AddOutcome::DebtRaised;
    }

    if (countStored(dm) > 0)
        return foundOnSecondCount(tones);

    try {
        dm.qryADOFlurAdd->execute();
    } catch (const DbError &) {
        // Another workstation may have stored the same record since the count:
        // the unique key then refuses this insert. Only a record that is now
        // there proves that; any other refusal is the caller's error.
        const std::exception_ptr refusal = std::current_exception();
        int stored = 0;
        try {
            stored = countStored(dm);
        } catch (const DbError &) {
            std::rethrow_exception(refusal);
        }
        if (stored > 0)
            return foundOnSecondCount(tones);
        throw;
    }
    if (tones == AddTones::On)
        PlayTone(3000, 50);
    return AddOutcome::Inserted;
}
