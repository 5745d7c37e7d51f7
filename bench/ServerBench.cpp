// The shared server next to the embedded store: the list requery and one
// polyclinic addition on a PostgreSQL server (a settings file, as
// scripts/pg-test-cluster writes one) and on an embedded store, in one run.
#include "BenchTiming.h"
#include "ServerBench.h"

#include "records/TdmMain.h"
#include "polyclinic/PlayTone.h"
#include "polyclinic/PolyRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {


// The list of one type with `rows` records over the last months, and one list type.
void fillList(TdmMain &dm, int rows)
{
    dm.types->addListType(1, QStringLiteral("Водители"));
    QSqlDatabase db = dm.conADOMain->database();
    QSqlQuery q(db);
    db.transaction();
    q.prepare(dm.conADOMain->dialect().translate(
        QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (1, ?, ?, ?, ?)")));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i);
        q.addBindValue(QDateTime::currentDateTime().addDays(-(i % 200)).toString(SqlDialect::sqliteDateTimeFormat()));
        q.addBindValue(i % 2 == 1);
        q.addBindValue(i % 3);
        q.exec();
    }
    db.commit();
}

struct ListFigures {
    double requery = 0;
    double addition = 0;
};

// The list requery and one polyclinic addition (a new personnel number) on a store.
ListFigures listFigures(TdmMain &dm, int rows)
{
    fillList(dm, rows);
    dm.tblPolyMonth->open();
    dm.qryADOFlurView->setParam(QStringLiteral("id_type"), 1);
    dm.qryADOFlurView->open();
    ListFigures f;
    f.requery = bestMs(5, [&] { dm.qryADOFlurView->requery(); });
    int tab = 500000;
    f.addition = bestMs(20, [&] { addToList(dm, 1, QString::number(++tab), QStringLiteral("Текущий"), QDate::currentDate()); });
    return f;
}

// A database of its own on the PostgreSQL server the settings file names,
// cloned from the database it names (a template with the schema); dropped after.
bool serverFigures(const QString &iniPath, int rows, ListFigures &figures, QTextStream &out)
{
    ConnectionSettings server = ConnectionSettings::fromFile(iniPath);
    const QString bench = QStringLiteral("kelvra_bench_%1").arg(QCoreApplication::applicationPid());
    auto maintenance = [&](const QString &statement) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
            db.setHostName(server.server);
            db.setPort(server.port);
            db.setDatabaseName(QStringLiteral("postgres"));
            db.setUserName(server.login);
            db.setPassword(server.password);
            ok = db.open() && QSqlQuery(db).exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        return ok;
    };
    if (!maintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(bench, server.database))) {
        out << "cannot create the benchmark database on the server\n";
        return false;
    }
    {
        ConnectionSettings s = server;
        s.database = bench;
        TdmMain dm;
        dm.configure(s);
        dm.conADOMain->connect();
        figures = listFigures(dm, rows);
    }
    maintenance(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(bench));
    return true;
}


} // namespace

int benchServer(const QString &iniPath, QTextStream &out)
{
    setTonePlayer([](int, int) {});
    const int listRows = 2000;
    QTemporaryDir embeddedDir;
    ConnectionSettings embedded;
    embedded.storeFolder = embeddedDir.path();
    ListFigures local;
    {
        TdmMain localDm;
        localDm.configure(embedded);
        localDm.conADOMain->connect();
        local = listFigures(localDm, listRows);
    }
    ListFigures server;
    if (!serverFigures(iniPath, listRows, server, out))
        return 1;
    out << QStringLiteral("list requery, %1 rows: embedded %2 ms, PostgreSQL %3 ms, server/embedded %4\n")
               .arg(listRows).arg(local.requery, 0, 'f', 1).arg(server.requery, 0, 'f', 1).arg(server.requery / local.requery, 0, 'f', 2);
    out << QStringLiteral("polyclinic addition: embedded %1 ms, PostgreSQL %2 ms, server/embedded %3\n")
               .arg(local.addition, 0, 'f', 2).arg(server.addition, 0, 'f', 2).arg(server.addition / local.addition, 0, 'f', 2);
    return 0;
}
