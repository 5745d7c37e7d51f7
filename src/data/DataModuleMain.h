#pragma once

#include "Connection.h"
#include "DataSource.h"
#include "Dataset.h"

#include <QObject>
#include <QVector>

// dmMain: the one owner of both connections, every dataset with its statement
// text, and the data sources the windows bind to. Creating it touches no database.
class TdmMain : public QObject {
    Q_OBJECT
public:
    explicit TdmMain(QObject *parent = nullptr);
    ~TdmMain() override;

    // Both connections take these settings (same server, their own catalogue).
    void configure(const ConnectionSettings &settings);

    Dataset *dataset(const QString &name) const;          // nullptr when unknown
    DataSource *dataSource(const QString &name) const;    // nullptr when unknown
    const QVector<Dataset *> &datasets() const { return m_datasets; }

    // Event bindings.
    void qryADOFlurViewBeforePost(Dataset &sender);
    void tblModPolyTypesAfterPost(Dataset &sender);

    // Connections.
    Connection *conADOMain;
    Connection *conADOUpdate;

    // Document list and searches.
    Dataset *qryADOMain;
    Dataset *qryADOFindNbr;
    Dataset *qryADOFindDT;
    // Document statements.
    Dataset *qryADOInsert;
    Dataset *qryADODel;
    // Scanned pages.
    Dataset *qryADOScan;
    Dataset *qryADODocPageNo;
    Dataset *qryADOInsertScan;
    Dataset *qryADODcPageNoModyfi;
    Dataset *qryADOScanDelete;
    Dataset *qryADOPageCountUpdate;
    // Document types.
    Dataset *tblTypes;
    Dataset *qwrModtypes;
    Dataset *qryADOTypeInsert;
    Dataset *qryADODelType;
    Dataset *qryFrmMainDocTypesCombosFiller;
    Dataset *qryFrmDocTypesCombosFiller;
    // Polyclinic lists.
    Dataset *qryADOFlurView;
    Dataset *qryADOFlurAdd;
    Dataset *qryADOFlurCheckExist;
    Dataset *qryADOPrevTabCheck;
    Dataset *qryADOFlurPrevUpdate;
    Dataset *qryADOFlurRecordDel;
    Dataset *tblPolyTypes;
    Dataset *tblModPolyTypes;
    Dataset *qryADOPolyTypeInsert;
    Dataset *qryADODelPolyType;
    Dataset *tblPolyMonth;
    // Self-update.
    Dataset *Prog_Update;

    // Data sources.
    DataSource *dsMain;
    DataSource *dsFind;
    DataSource *dsScan;
    DataSource *dsTypes;
    DataSource *dsModTypes;
    DataSource *dsFlurView;
    DataSource *dsPolyTypes;
    DataSource *dsModPolyTypes;
    DataSource *dsPolyMonth;

private:
    Dataset *makeQuery(const char *name, Connection *connection, const char *text);
    Dataset *makeTable(const char *name, const char *table);
    DataSource *makeSource(const char *name, Dataset *dataset);

    QVector<Dataset *> m_datasets;
    QVector<DataSource *> m_sources;
};
