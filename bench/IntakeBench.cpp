// Paper in and out at scale: 50 pages of a 300-dpi A4 scan added from files
// the way the program adds them (count, insert and counter in one transaction
// per page) against a bare insert of the same bytes, and the 50 pages written
// into one PDF against img2pdf writing the same JPEG files.
#include "records/TdmMain.h"
#include "data/SqlDialect.h"
#include "pages/PageIntake.h"
#include "pages/PaperOut.h"
#include "pages/PaperRules.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int Pages = 50;

QByteArray a4At300(int variant)
{
    QImage image(2480, 3508, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(Qt::darkGray);
    for (int y = 300; y < 3300; y += 60)
        p.drawRect(220, y, 1900 - ((y + variant * 70) % 450), 18);
    p.end();
    return encodePageJpeg(image);
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

int newDocument(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                          "VALUES ('bench', 0, '%1', 0, 1)")
               .arg(QDateTime::currentDateTime().toString(SqlDialect::sqliteDateTimeFormat())));
    q.exec(QStringLiteral("SELECT max(id) FROM dbo.Kelvra_Prikaz_Main"));
    q.next();
    return q.value(0).toInt();
}

} // namespace

void benchIntake(QTextStream &out)
{
    QTemporaryDir dir;
    QStringList files;
    QVector<QByteArray> variants;
    for (int v = 0; v < 5; ++v)
        variants << a4At300(v);
    for (int i = 0; i < Pages; ++i) {
        const QString path = dir.filePath(QStringLiteral("scan%1.jpg").arg(i + 1));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(variants.at(i % variants.size()));
        files << path;
    }

    ConnectionSettings settings;
    settings.storeFolder = dir.filePath(QStringLiteral("store"));
    TdmMain dm;
    dm.configure(settings);
    dm.conADOMain->connect();
    QSqlDatabase db = dm.conADOMain->database();

    // Bare: read each file and insert its bytes, nothing else.
    const int bareDoc = newDocument(db);
    QElapsedTimer t;
    t.start();
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"));
        for (int i = 0; i < Pages; ++i) {
            QFile file(files.at(i));
            file.open(QIODevice::ReadOnly);
            q.addBindValue(bareDoc);
            q.addBindValue(i + 1);
            q.addBindValue(file.readAll());
            q.exec();
        }
    }
    const double bare = msSince(t);

    // The program's way: files in natural order, each page counted and stored with its counter.
    const int doc = newDocument(db);
    t.restart();
    FilePages source(files);
    int added = 0;
    while (const std::optional<IntakePage> page = source.next()) {
        dm.pages->add(doc, page->bytes);
        ++added;
    }
    const double intake = msSince(t);
    out << QStringLiteral("add %1 pages of 300-dpi A4 from files (%2 KB each): bare insert %3 ms, page intake %4 ms, ratio %5\n")
               .arg(added).arg(variants.first().size() / 1024).arg(bare, 0, 'f', 0).arg(intake, 0, 'f', 0)
               .arg(intake / bare, 0, 'f', 2);

    // Export: the stored pages into one A4 PDF, against img2pdf on the same JPEG files.
    dm.qryADOScan->setParam(QStringLiteral("pID"), doc);
    dm.qryADOScan->open();
    const QVector<QByteArray> pages = documentPages(*dm.qryADOScan);
    t.restart();
    writeDocumentPdf(dir.filePath(QStringLiteral("kelvra.pdf")), pages, QStringLiteral("bench"));
    const double exported = msSince(t);
    const qint64 exportedSize = QFile(dir.filePath(QStringLiteral("kelvra.pdf"))).size();

    const QString img2pdf = QStandardPaths::findExecutable(QStringLiteral("img2pdf"));
    if (img2pdf.isEmpty()) {
        out << QStringLiteral("export %1 pages to PDF: %2 ms, %3 KB (img2pdf not installed: no comparison)\n")
                   .arg(pages.size()).arg(exported, 0, 'f', 0).arg(exportedSize / 1024);
        return;
    }
    t.restart();
    QProcess process;
    process.start(img2pdf, QStringList{QStringLiteral("--pagesize"), QStringLiteral("A4"), QStringLiteral("-o"),
                                       dir.filePath(QStringLiteral("img2pdf.pdf"))} + files);
    process.waitForFinished(300000);
    const double tool = msSince(t);
    const qint64 toolSize = QFile(dir.filePath(QStringLiteral("img2pdf.pdf"))).size();
    out << QStringLiteral("export %1 pages to PDF: program %2 ms (%3 KB), img2pdf %4 ms (%5 KB), ratio %6\n")
               .arg(pages.size()).arg(exported, 0, 'f', 0).arg(exportedSize / 1024).arg(tool, 0, 'f', 0)
               .arg(toolSize / 1024).arg(exported / tool, 0, 'f', 2);
}
