#pragma once

#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/ReadRouting.h"

#include "DocumentsRepository.h"
#include "PagesRepository.h"
#include "PolyListRepository.h"
#include "RightsRepository.h"
#include "TypesRepository.h"

#include <QObject>
#include <QVector>

// dmMain: the owner of both connections, the repositories whose operations
// write what other workstations share, the datasets the windows show, and the
// data sources they bind to. Creating it touches no database.
class TdmMain : public QObject {
    Q_OBJECT
public:
    explicit TdmMain(QObject *parent = nullptr);
    ~TdmMain() override;

    // Both connections take these settings (same server, their own catalogue).
    void configure(const ConnectionSettings &settings);
    // On a PostgreSQL server, conADOUpdate goes over conADOMain's session
    // (one connection to open instead of two); elsewhere each has its own.
    void shareServerSession();

    Dataset *dataset(const QString &name) const;          // nullptr when unknown
    DataSource *dataSource(const QString &name) const;    // nullptr when unknown
    const QVector<Dataset *> &datasets() const { return m_datasets; }

    // Event bindings.
    void qryADOFlurViewBeforePost(Dataset &sender);

    void tblModPolyTypesAfterPost(Dataset &sender);

    // Connections.
    Connection *conADOMain;
    Connection *conADOUpdate;
    // The lists, the pages and the text search read from ReadServer= where one is set.
    ReadRouting *readRouting;

    // Repositories.
    DocumentsRepository *documents;
    PagesRepository *pages;
    PolyListRepository *polyList;
    RightsRepository *rights;
    TypesRepository *types;   // the dictionaries' writes

    // Document list and searches.
    Dataset *qryADOMain;
    Dataset *qryADOFindNbr;
    Dataset *qryADOFindDT;
    // Scanned pages.
    Dataset *qryADOScan;
    // Document types.
    Dataset *tblTypes;
    Dataset *qwrModtypes;
    Dataset *qryFrmMainDocTypesCombosFiller;
    Dataset *qryFrmDocTypesCombosFiller;
    // Polyclinic lists.
    Dataset *qryADOFlurView;
    Dataset *tblPolyTypes;
    Dataset *tblModPolyTypes;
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
