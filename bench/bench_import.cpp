// Measures the peak memory of `kelvra-admin import-personnel` on a small and
// on a large file of the same shape: the ratio of the two peaks shows whether
// memory grows with the file (it should stay near 1). Run by hand:
//   build/bin/kelvra-bench-import [megabytes of the large file, default 256]
#include "PeakMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// A personnel file: one employee in every thousand lines, blank lines between,
// as an export padded with empty rows might be.
void writeFile(const QString &path, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray blank = QByteArray(63, ' ') + '\n';
    QByteArray block;
    for (int i = 0; i < 999; ++i)
        block += blank;
    qint64 written = 0;
    for (int n = 1; written < megabytes * 1024 * 1024; ++n) {
        const QByteArray row = QByteArray::number(n) + ";Сотрудник " + QByteArray::number(n) + ";Цех\n";
        written += file.write(row) + file.write(block);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 large = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const qint64 small = qMax<qint64>(1, large / 16);
    QTemporaryDir dir;
    const QByteArray admin(KELVRA_ADMIN_PATH);
    long peaks[2] = {};
    const qint64 sizes[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(QStringLiteral("staff%1.csv").arg(i));
        writeFile(file, sizes[i]);
        peaks[i] = peakKb(admin, {"import-personnel", file.toUtf8(), "--store", dir.filePath(QStringLiteral("store%1").arg(i)).toUtf8()});
        QFile::remove(file);
        out << QStringLiteral("import of %1 MB: peak %2 MB\n").arg(sizes[i]).arg(peaks[i] / 1024.0, 0, 'f', 1);
    }
    out << QStringLiteral("file size ratio %1, peak memory ratio %2\n")
               .arg(double(large) / double(small), 0, 'f', 1)
               .arg(double(peaks[1]) / double(peaks[0]), 0, 'f', 2);
    return 0;
}
