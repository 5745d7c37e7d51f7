// One workstation of a race: opens the store its Kelvra.ini names and repeats
// one office operation through the records layer, as fast as it can, so that
// several of these started at once interleave their transactions.
//
//   race_workstation INI add-pages DOC N
//   race_workstation INI delete-pages DOC N     deletes N pages, the lowest first
//   race_workstation INI add-to-list TYPE TABNO N
//   race_workstation INI add-documents TYPE N   prints each new document's key
#include "data/ConnectionSettings.h"
#include "data/DbError.h"
#include "records/TdmMain.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include <cstdio>

namespace {

int lowestPage(TdmMain &dm, int documentId)
{
    Dataset &scan = *dm.qryADOScan;
    scan.close();
    scan.setParam(QStringLiteral("pID"), documentId);
    scan.open();
    return scan.recordCount() > 0 ? scan.field(QStringLiteral("id")).toInt() : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: race_workstation INI OPERATION ARGS... N\n");
        return 2;
    }
    QTextStream out(stdout);
    try {
        TdmMain dm;
        dm.configure(ConnectionSettings::fromFile(args[1]));
        dm.conADOMain->connect();
        const QString operation = args[2];
        const int times = args.last().toInt();
        for (int i = 0; i < times; ++i) {
            if (operation == QLatin1String("add-pages")) {
                dm.pages->add(args[3].toInt(), QByteArray("\xFF\xD8\xFF\xD9", 4));
            } else if (operation == QLatin1String("delete-pages")) {
                // A page the other workstation deleted first does not count: take the next.
                while (const int page = lowestPage(dm, args[3].toInt())) {
                    if (dm.pages->remove(page))
                        break;
                }
            } else if (operation == QLatin1String("add-to-list")) {
                dm.polyList->add(args[3].toInt(), args[4].toInt(), QDate::currentDate());
            } else if (operation == QLatin1String("add-documents")) {
                DocumentsRepository::NewDocument document;
                document.typeId = args[3].toInt();
                document.number = QStringLiteral("other-%1").arg(i);
                document.date = QDateTime::currentDateTime();
                out << dm.documents->add(document) << '\n';
                out.flush();
            } else {
                std::fprintf(stderr, "unknown operation\n");
                return 2;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "race_workstation: %s\n", e.what());
        return 1;
    }
    return 0;
}
