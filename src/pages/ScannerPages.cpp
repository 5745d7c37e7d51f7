/*
 * Makes a Scanner a page source: next() runs one scanPage on a worker thread while a local event
 * loop keeps the window alive, then rethrows the worker's error or returns the page as numbered
 * JPEG bytes.
 */
#include "ScannerPages.h"

#include "PaperRules.h"
#include "scanner/Scanner.h"

#include <QEventLoop>
#include <QThread>
#include <exception>

std::optional<IntakePage> ScannerPages::next()
{
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    // The lambda writes bytes and error by reference, which holds because the thread is waited for
    // and deleted before next returns.
    QThread *worker = QThread::create([&] {
        try {
            if (const std::optional<QImage> picture = m_scanner.scanPage()) {
                bytes = encodePageJpeg(*picture);
                // An empty encoding is turned into an IntakeError, so a picture never becomes a
                // page without bytes.
                if (bytes->isEmpty())
                    throw IntakeError(QStringLiteral("сканер"), QStringLiteral("страницу не удалось сохранить как JPEG."));
            }
        } catch (...) {
            error = std::current_exception();
        }
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;

    if (error)
        std::rethrow_exception(error);
    // No picture means the scanner has no further page.
    if (!bytes)
        return std::nullopt;
    // m_scanned counts delivered pages only, so the first is "страница 1".
    return IntakePage{QStringLiteral("сканер, страница %1").arg(++m_scanned), *bytes};
}

void ScannerPages::cancel()
{
    m_scanner.cancel();
}
