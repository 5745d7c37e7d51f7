// Measures, as ratios within one run, what the data layer and the page picture cost:
// a dataset's fetch against a bare forward-only loop, and a reduced-scale JPEG decode
// against a full one. Timings on a shared machine vary; the ratios are what to compare.
#include "data/DataModuleMain.h"
#include "data/EmbeddedStore.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {

double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

QByteArray a4Scan()
{
    // An A4 page at 200 dpi, the size of a typical office scan.
    QImage image(1654, 2339, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(Qt::darkGray);
    for (int y = 200; y < 2200; y += 40)
        p.drawRect(150, y, 1300 - (y % 300), 12);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

} // namespace

void benchIntake(QTextStream &out);   // IntakeBench.cpp

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir dir;
    ConnectionSettings settings;
    settings.storeFolder = dir.path();
    TdmMain dm;
    dm.configure(settings);
    dm.conADOMain->connect();

    const int rows = 20000;
    {
        QSqlDatabase db = dm.conADOMain->database();
        QSqlQuery q(db);
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (1, ?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(i);
            q.addBindValue(QDateTime::currentDateTime().addDays(-(i % 200)).toString(SqlDialect::sqliteDateTimeFormat()));
            q.addBindValue(i % 2);
            q.addBindValue(i % 3);
            q.exec();
        }
        db.commit();
    }

    const QString text = dm.conADOMain->dialect().translate(dm.qryADOFlurView->sql());
    const double bare = bestOf(5, [&] {
        QSqlQuery q(dm.conADOMain->database());
        q.setForwardOnly(true);
        q.prepare(text);
        q.bindValue(QStringLiteral(":id_type"), 1);
        q.exec();
        const int columns = q.record().count();
        QVector<QVector<QVariant>> rowsRead;
        while (q.next()) {
            QVector<QVariant> row(columns);
            for (int c = 0; c < columns; ++c)
                row[c] = q.value(c);
            rowsRead.append(std::move(row));
        }
    });
    dm.qryADOFlurView->setParam(QStringLiteral("id_type"), 1);
    dm.qryADOFlurView->open();
    const double dataset = bestOf(5, [&] { dm.qryADOFlurView->requery(); });
    out << QStringLiteral("fetch %1 list rows: bare loop %2 ms, dataset requery %3 ms, ratio %4\n")
               .arg(dm.qryADOFlurView->recordCount()).arg(bare, 0, 'f', 1).arg(dataset, 0, 'f', 1).arg(dataset / bare, 0, 'f', 2);

    const QByteArray scan = a4Scan();
    const double full = bestOf(5, [&] {
        QImage image;
        image.loadFromData(scan, "JPG");
    });
    const double reduced = bestOf(5, [&] {
        QBuffer buffer;
        buffer.setData(scan);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "JPG");
        reader.setScaledSize(reader.size().scaled(QSize(300, 420), Qt::KeepAspectRatio));
        reader.read();
    });
    out << QStringLiteral("decode an A4 scan (%1 KB): full %2 ms, reduced for the small picture %3 ms, full/reduced %4x\n")
               .arg(scan.size() / 1024).arg(full, 0, 'f', 1).arg(reduced, 0, 'f', 1).arg(full / reduced, 0, 'f', 1);
    benchIntake(out);
    return 0;
}
