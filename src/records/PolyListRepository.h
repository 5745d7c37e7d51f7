#pragma once

#include <QDate>
#include <QObject>
#include <QVariant>

class Connection;
class Dataset;

// What one addition of a personnel number to a list did.
enum class AddOutcome {
    Inserted,            // a new list record; 3000 Hz for 50 ms
    DebtRaised,          // record exists and is not done: Deb + 1; the double 5000 Hz tone
    DoneLeftAlone,       // record exists and is done: nothing written, silence
    FoundOnSecondCount,  // stored by someone else meanwhile: nothing written; 5000 Hz for 200 ms
    NoMonth,             // month box text outside the table: nothing touched, silence
};

// The records of the polyclinic lists: who is due for which examination in
// which month. Every failure throws DbError.
class PolyListRepository : public QObject {
    Q_OBJECT
public:
    PolyListRepository(Connection &main, QObject *parent = nullptr);

    // One addition of a personnel number to the list of a type for a month
    // (the month's first day): looks the record up, then raises its debt, leaves
    // it alone when it is done, or inserts it. The debt is raised by the store,
    // so two workstations raising one record at once raise it twice. An insert
    // refused by the store's unique key because another workstation stored the
    // same record between the count and the insert counts as FoundOnSecondCount;
    // any other failure is thrown.
    AddOutcome add(int typeId, int tabNo, const QDate &month);

    // One list record deleted (qryADOFlurRecordDel); the rows written.
    int deleteRecord(const QVariant &id);

    QList<Dataset *> datasets() const;

private:
    int countStored();

    Dataset *m_add;           // qryADOFlurAdd
    Dataset *m_countStored;   // qryADOFlurCheckExist
    Dataset *m_delete;        // qryADOFlurRecordDel
    Dataset *m_lookup;        // qryADOPrevTabCheck
    Dataset *m_raiseDebt;     // qryADOFlurPrevUpdate
};
