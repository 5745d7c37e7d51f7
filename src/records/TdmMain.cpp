/*
 * Builds the data module: two connections with one column schema, the repositories over the main
 * connection, and the named datasets and data sources the windows bind to, all parented to this
 * object. Every dataset made through makeQuery or makeTable is listed in m_datasets, along with
 * the direct Dataset children of documents, pages and polyList. That list lets configure and the
 * destructor close them all and lets dataset() find them by name. configure comes before anything
 * is opened, and shareServerSession then decides whether the update connection reuses the main
 * session. Two event handlers are bound: posting a list row stamps its out date from the store's
 * clock, and posting through one list-types table re-reads the other.
 */
#include "TdmMain.h"
#include "StoreClock.h"

#include "data/LocalTime.h"
#include "ListRules.h"
#include "Schema.h"
#include "Statements.h"

#include <QDate>

namespace {

ParamDecl int16(const char *name) { return {QString::fromLatin1(name), ParamType::Int16, 0, true}; }
ParamDecl int32(const char *name) { return {QString::fromLatin1(name), ParamType::Int32, 0, true}; }
ParamDecl text(const char *name, int size) { return {QString::fromLatin1(name), ParamType::String, size, true}; }
ParamDecl dateTime(const char *name) { return {QString::fromLatin1(name), ParamType::DateTime, 0, true}; }
ParamDecl boolean(const char *name) { return {QString::fromLatin1(name), ParamType::Boolean, 0, true}; }

// The writable fields of a document row, shared by the list and both searches.
QVector<ParamDecl> documentFields()
{
    // Builds a fresh vector on each call. The list and both searches write the same five columns
    // of dbo.Kelvra_Prikaz_Main, keyed by id.
    return {text("Number", 20), int16("Page_Number"), dateTime("DT"), boolean("Importance"), int16("id_type")};
}

} // namespace

TdmMain::TdmMain(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmMain"));
    // Created first of all, before any other thread: every fetched date-time needs it.
    LocalTime::keepZoneLoaded();
    conADOMain = new Connection(QStringLiteral("conADOMain"), QStringLiteral("Kelvra"), this);
    conADOUpdate = new Connection(QStringLiteral("conADOUpdate"), QStringLiteral("Production"), this);
    // Both connections get the same column list, even though each has its own catalogue.
    conADOMain->setColumns(Schema::columns());
    conADOUpdate->setColumns(Schema::columns());
    documents = new DocumentsRepository(*conADOMain, this);
    pages = new PagesRepository(*conADOMain, this);
    polyList = new PolyListRepository(*conADOMain, this);
    rights = new RightsRepository(*conADOMain, this);
    types = new TypesRepository(*conADOMain, this);
    // rights and types are not walked, so their statements are neither closed by configure or the
    // destructor nor found by dataset().
    for (QObject *repository : std::initializer_list<QObject *>{documents, pages, polyList}) {
        // Only direct children are collected; statements nested deeper in a repository are not
        // listed.
        for (Dataset *statement : repository->findChildren<Dataset *>(QString(), Qt::FindDirectChildrenOnly))
            m_datasets.append(statement);
    }

    // Document list and searches.
    qryADOMain = makeQuery("qryADOMain", conADOMain, Statements::qryADOMain);
    qryADOMain->setUpdateTarget(QStringLiteral("dbo.Kelvra_Prikaz_Main"), QStringLiteral("id"), documentFields());

    qryADOFindNbr = makeQuery("qryADOFindNbr", conADOMain, Statements::qryADOFindNbr);
    qryADOFindNbr->declareParam(text("pNumber", 20));
    qryADOFindNbr->setUpdateTarget(QStringLiteral("dbo.Kelvra_Prikaz_Main"), QStringLiteral("id"), documentFields());

    qryADOFindDT = makeQuery("qryADOFindDT", conADOMain, Statements::qryADOFindDT);
    qryADOFindDT->declareParam(dateTime("pDT1"));
    qryADOFindDT->declareParam(dateTime("pDT2"));
    qryADOFindDT->setUpdateTarget(QStringLiteral("dbo.Kelvra_Prikaz_Main"), QStringLiteral("id"), documentFields());

    // Scanned pages.
    qryADOScan = makeQuery("qryADOScan", conADOMain, Statements::qryADOScan);
    qryADOScan->declareParam({QStringLiteral("pID"), ParamType::Int32, 0, false});
    // One page is shown at a time: its picture is read when it is first shown.
    qryADOScan->setLazyField(QStringLiteral("DocScan"), QStringLiteral("dbo.Kelvra_Prikaz_Scans"), {QStringLiteral("id")});

    // Document types.
    tblTypes = makeTable("tblTypes", "Kelvra_Prikaz_Types");
    tblTypes->setUpdateTarget(QStringLiteral("Kelvra_Prikaz_Types"), QStringLiteral("id"),
                              {text("d_type", 20), int16("idCategory"), int16("t_Importance")});

    // The category and group columns come from joined tables and stay read-only.
    qwrModtypes = makeQuery("qwrModtypes", conADOMain, Statements::qwrModtypes);
    qwrModtypes->setUpdateTarget(QStringLiteral("dbo.Kelvra_Prikaz_Types"), QStringLiteral("id"), {text("d_type", 20)});

    // An empty text makes makeQuery skip setSql, so these two datasets start with no statement.
    qryFrmMainDocTypesCombosFiller = makeQuery("qryFrmMainDocTypesCombosFiller", conADOMain, "");
    qryFrmDocTypesCombosFiller = makeQuery("qryFrmDocTypesCombosFiller", conADOMain, "");

    // Polyclinic lists.
    qryADOFlurView = makeQuery("qryADOFlurView", conADOMain, Statements::qryADOFlurView);
    qryADOFlurView->declareParam(int32("id_type"));
    qryADOFlurView->setUpdateTarget(QStringLiteral("dbo.Kelvra_Poly_Main"), QStringLiteral("id"),
                                    {boolean("Status"), int32("Deb"), dateTime("DateOUT")});


    // One field list serves both tables over Kelvra_Poly_Types, so the two write the same columns.
    const QVector<ParamDecl> polyTypeFields = {int32("Type_Importence"), text("Type_Name", 20)};
    tblPolyTypes = makeTable("tblPolyTypes", "Kelvra_Poly_Types");
    tblPolyTypes->setUpdateTarget(QStringLiteral("Kelvra_Poly_Types"), QStringLiteral("id"), polyTypeFields);
    tblModPolyTypes = makeTable("tblModPolyTypes", "Kelvra_Poly_Types");
    tblModPolyTypes->setUpdateTarget(QStringLiteral("Kelvra_Poly_Types"), QStringLiteral("id"), polyTypeFields);

    // No update target is declared for the month table.
    tblPolyMonth = makeTable("tblPolyMonth", "Kelvra_Poly_Month");

    // Self-update.
    Prog_Update = makeQuery("Prog_Update", conADOUpdate, Statements::Prog_Update);
    Prog_Update->declareParam({QStringLiteral("Prog_Name"), ParamType::String, 50, false});
    // The published build is read only when it is going to be installed.
    Prog_Update->setLazyField(QStringLiteral("Prog_Exe"), QStringLiteral("Prog_Update"),
                              {QStringLiteral("Prog_Name"), QStringLiteral("Prog_ver")});

    // Data sources.
    dsMain = makeSource("dsMain", qryADOMain);
    dsFind = makeSource("dsFind", qryADOFindNbr);
    dsScan = makeSource("dsScan", qryADOScan);
    dsTypes = makeSource("dsTypes", tblTypes);
    dsModTypes = makeSource("dsModTypes", qwrModtypes);
    dsFlurView = makeSource("dsFlurView", qryADOFlurView);
    dsPolyTypes = makeSource("dsPolyTypes", tblPolyTypes);
    dsModPolyTypes = makeSource("dsModPolyTypes", tblModPolyTypes);
    dsPolyMonth = makeSource("dsPolyMonth", tblPolyMonth);

    // What the clerk browses may come from a replica near the workstation.
    readRouting = new ReadRouting(*conADOMain, this);
    // Only these five query lists take the routing; the tables, the type queries and Prog_Update
    // do not.
    for (Dataset *list : {qryADOMain, qryADOFindNbr, qryADOFindDT, qryADOScan, qryADOFlurView})
        list->setReadRouting(readRouting);

    // Event bindings.
    qryADOFlurView->setBeforePost([this](Dataset &sender) { qryADOFlurViewBeforePost(sender); });
    tblModPolyTypes->setAfterPost([this](Dataset &sender) { tblModPolyTypesAfterPost(sender); });
}

TdmMain::~TdmMain()
{
    // The datasets are closed before either connection is disconnected.
    for (Dataset *dataset : m_datasets)
        dataset->close();
    conADOMain->disconnect();
    conADOUpdate->disconnect();
}

void TdmMain::configure(const ConnectionSettings &settings)
{
    // Closing first means no dataset stays open on the previous settings.
    for (Dataset *dataset : m_datasets)
        dataset->close();
    conADOMain->configure(settings);
    conADOUpdate->configure(settings);
    readRouting->configure(settings);
}

void TdmMain::shareServerSession()
{
    // Only a PostgreSQL driver shares the session; any other driver passes nullptr, so each
    // connection keeps its own session.
    const bool oneDatabase = conADOMain->settings().driver == ConnectionSettings::Driver::PostgreSql;
    conADOUpdate->shareSessionWith(oneDatabase ? conADOMain : nullptr);
}

Dataset *TdmMain::makeQuery(const char *name, Connection *connection, const char *text)
{
    auto *dataset = new Dataset(QString::fromLatin1(name), connection, this);
    // Tests the first character, so text must not be null; the empty string "" means "no
    // statement".
    if (*text)
        dataset->setSql(QString::fromUtf8(text));
    m_datasets.append(dataset);
    return dataset;
}

Dataset *TdmMain::makeTable(const char *name, const char *table)
{
    auto *dataset = new Dataset(QString::fromLatin1(name), conADOMain, this);
    dataset->setTable(QString::fromLatin1(table));
    m_datasets.append(dataset);
    return dataset;
}

DataSource *TdmMain::makeSource(const char *name, Dataset *dataset)
{
    auto *source = new DataSource(QString::fromLatin1(name), dataset, this);
    m_sources.append(source);
    return source;
}

Dataset *TdmMain::dataset(const QString &name) const
{
    // Linear search; the first dataset whose name() matches wins.
    for (Dataset *dataset : m_datasets) {
        if (dataset->name() == name)
            return dataset;
    }
    return nullptr;
}

DataSource *TdmMain::dataSource(const QString &name) const
{
    for (DataSource *source : m_sources) {
        // Matched on objectName(), unlike datasets, which are matched on name().
        if (source->objectName() == name)
            return source;
    }
    return nullptr;
}

void TdmMain::qryADOFlurViewBeforePost(Dataset &)
{
    Dataset &view = *qryADOFlurView;
    // Uses the store's date rather than the workstation's, so a wrong workstation clock cannot
    // misdate the out date. DateOUT is always overwritten; Deb is written only when the rule
    // yields a value.
    const ListRecordOnSave write = listRecordOnSave(view.field(QStringLiteral("Status")).toBool(), storeToday(*conADOMain));
    view.setField(QStringLiteral("DateOUT"), write.dateOut);
    if (write.deb)
        view.setField(QStringLiteral("Deb"), *write.deb);
}

void TdmMain::tblModPolyTypesAfterPost(Dataset &)
{
    // Both tables read Kelvra_Poly_Types through separate datasets, so a post through
    // tblModPolyTypes shows in tblPolyTypes only after this requery.
    tblPolyTypes->requery();
}
