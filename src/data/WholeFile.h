#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QSettings>
#include <QString>
#include <stdexcept>

// A file that could not be written whole; the text names it, in Russian, and
// the file that was there before is unchanged.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A file written whole or not at all: the bytes go to a temporary file beside
// the target, are flushed, and only then renamed over it. A write the disk
// takes only part of (a full disk answers a large write with a short count,
// not an error), a failed flush or rename is an error, and the old file stays.
// Streaming writers (QPdfWriter, the page PDF) write to it as to any device.
class WholeFile : public QSaveFile {
public:
    explicit WholeFile(const QString &path);

    void open();     // throws FileWriteError
    void finish();   // throws FileWriteError; the file is in place afterwards

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    [[noreturn]] void fail(int errorNumber);
    int m_errorNumber = 0;
};

namespace WholeFiles {

// The whole of `bytes` as the file at `path`. Throws FileWriteError.
void write(const QString &path, const QByteArray &bytes);

// A file a library wrote itself beside the target (libxlsxwriter), put in its
// place in one step. Throws FileWriteError; the target is then unchanged.
void replace(const QString &written, const QString &path);

// «Не удалось сохранить файл «…»: не хватает места на диске.» from the
// system's error number; `fallback` where the number says nothing.
QString failureText(const QString &path, int errorNumber, const QString &fallback = QString());
// The reason alone («не хватает места на диске»), in Russian.
QString reasonText(int errorNumber, const QString &fallback = QString());

// Writes what the program remembers for the next start (the scanner, the last
// login) now. QSettings writes through a temporary file of its own; a file it
// could not write is only logged, naming it: nothing the clerk made is lost.
bool syncRemembered(QSettings &settings);

} // namespace WholeFiles
