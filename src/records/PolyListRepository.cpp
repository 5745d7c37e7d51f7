/*
 * Adds a polyclinic list record for a type, tab number and month unless one exists. add binds the
 * same parameters into the lookup, count and insert statements, then checks for an existing
 * record, then counts again, then inserts, and reports which path it took. countStored reads with
 * whatever parameters add bound last, so it relies on add's binding.
 */
#include "PolyListRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/DbError.h"

#include <exception>

using namespace Records;

PolyListRepository::PolyListRepository(Connection &main, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("polyList"));
    m_add = statement(this, "qryADOFlurAdd", main, Statements::qryADOFlurAdd,
                      {int32("id_type"), int32("TabNo"), dateTime("DateIN")});
    m_countStored = statement(this, "qryADOFlurCheckExist", main, Statements::qryADOFlurCheckExist,
                              {int32("id_type"), dateTime("DateIN"), int32("TabNo")});
    m_lookup = statement(this, "qryADOPrevTabCheck", main, Statements::qryADOPrevTabCheck,
                         {int32("id_type"), int32("TabNo"), dateTime("DateIN")});
    m_raiseDebt = statement(this, "qryADOFlurPrevUpdate", main, Statements::qryADOFlurPrevUpdate,
                            {dateTime("DateIN"), key("id")});
    m_delete = statement(this, "qryADOFlurRecordDel", main, Statements::qryADOFlurRecordDel, {key("id")});
}

int PolyListRepository::deleteRecord(const QVariant &id)
{
    m_delete->setParam(QStringLiteral("id"), id);
    return m_delete->execute();
}

QList<Dataset *> PolyListRepository::datasets() const
{
    return {m_add, m_countStored, m_lookup, m_raiseDebt, m_delete};
}

int PolyListRepository::countStored()
{
    return scalar(*m_countStored, QStringLiteral("TabExist")).toInt();
}

AddOutcome PolyListRepository::add(int typeId, int tabNo, const QDate &month)
{
    // Any day is moved to the first of its month at midnight, so the 17th and the 3rd of one month
    // match the same record.
    const QDateTime dateIn(QDate(month.year(), month.month(), 1), QTime(0, 0));
    for (Dataset *dataset : {m_add, m_countStored, m_lookup}) {
        dataset->setParam(QStringLiteral("TabNo"), tabNo);
        dataset->setParam(QStringLiteral("id_type"), typeId);
    }
    // DateIN is bound to the debt update as well, which otherwise only gets the record's id.
    for (Dataset *dataset : {m_add, m_countStored, m_lookup, m_raiseDebt})
        dataset->setParam(QStringLiteral("DateIN"), dateIn);

    m_lookup->close();
    m_lookup->open();
    // A record already there for that month: a done one is left as is; for an open one the update
    // runs on its id and DebtRaised is returned.
    if (m_lookup->recordCount() > 0) {
        const bool done = m_lookup->field(QStringLiteral("Status")).toBool();
        const QVariant id = m_lookup->field(QStringLiteral("id"));
        m_lookup->close();
        if (done)
            return AddOutcome::DoneLeftAlone;
        m_raiseDebt->setParam(QStringLiteral("id"), id);
        m_raiseDebt->execute();
        return AddOutcome::DebtRaised;
    }
    m_lookup->close();

    // A stored record the lookup did not return still blocks a second insert.
    if (countStored() > 0)
        return AddOutcome::FoundOnSecondCount;

    try {
        m_add->execute();
    } catch (const DbError &) {
        // Only a record that is now there proves the unique key refused it;
        // any other refusal is the caller's error.
        const std::exception_ptr refusal = std::current_exception();
        int stored = 0;
        try {
            // If the recount itself fails, the insert's own error is rethrown, not the recount's.
            stored = countStored();
        } catch (const DbError &) {
            std::rethrow_exception(refusal);
        }
        if (stored > 0)
            return AddOutcome::FoundOnSecondCount;
        throw;
    }
    return AddOutcome::Inserted;
}
