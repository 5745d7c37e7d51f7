/*
 * Turns a PDF file into page JPEGs, rendered either in this process or by a helper process running
 * the same program. The constructor loads the document and fixes the page count from the walked
 * page tree. render and renderJpegHere draw a page on white at PdfRenderDpi. renderJpeg starts the
 * helper on first use, sends one framed page request and turns a local event loop until an outcome
 * arrives: an answer, a broken frame, the helper's end, the time limit or cancel(). Every outcome
 * except a good page kills the helper, so the next request starts a new one. runPdfPagesHelper is
 * the other end, reading requests on stdin and answering on stdout.
 */
#include "PdfPages.h"
#include "PdfPageTree.h"

#include "PaperRules.h"
#include "scanner/ScanProtocol.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace ScanProtocol;

namespace {

// About an A2 sheet at 200 dpi along the longer side: enough for any office
// page, and a hostile page size cannot ask for gigabytes.
constexpr int MaxRenderSide = 4700;

// A hostile page can draw for minutes; an office page draws in a second or two.
constexpr std::chrono::milliseconds DefaultPageLimit{60000};

// What the program and the helper say: "page" with the page's index; the answer
// "page" with the JPEG bytes, or "error" with the reason in Russian.
const QByteArray kPage = QByteArrayLiteral("page");
const QByteArray kError = QByteArrayLiteral("error");

// Maps the library's load errors to the clerk's message; a password and an unsupported encryption
// scheme share one text.
QString loadFailure(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("документ PDF защищён паролем или шифрованием; снимите защиту и добавьте его снова.");
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("файл не найден или не открывается.");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("файл повреждён или не является документом PDF.");
    default:
        return QStringLiteral("документ PDF не удалось прочитать.");
    }
}

} // namespace

PdfPages::PdfPages(const QString &path)
    : m_path(path), m_document(std::make_unique<QPdfDocument>()), m_frames(std::make_unique<FrameReader>())
{
    // Errors name only the file name, not the full path.
    const QString name = QFileInfo(path).fileName();
    const QPdfDocument::Error error = m_document->load(path);
    if (error != QPdfDocument::Error::None)
        throw IntakeError(name, loadFailure(error));
    // Called only after a successful load, because it compares against the document's own count.
    m_pageCount = realPageCount(name);
    if (m_pageCount <= 0)
        throw IntakeError(name, QStringLiteral("в документе PDF нет страниц."));
}

int PdfPages::realPageCount(const QString &name) const
{
    // The library counts by the /Count the document declares; the page tree says how many there are.
    const int declared = m_document->pageCount();
    const std::optional<int> tree = pdfFilePageTreeCount(m_path);
    if (tree && *tree > declared)
        throw IntakeError(name, QStringLiteral("документ PDF повреждён: в нём %1 стр., а заявлено %2, и прочитать "
                                               "удаётся только заявленные. Сохраните документ заново (например, "
                                               "печатью в PDF) и добавьте его снова.")
                                    .arg(*tree).arg(declared));
    // With no tree count, /Count is trusted only if its last page has a valid size.
    if (tree)
        return *tree;
    // A tree not walked here: the last page declared must be there.
    if (declared > 0 && !m_document->pagePointSize(declared - 1).isValid())
        throw IntakeError(name, QStringLiteral("документ PDF повреждён: заявлено %1 стр., но не все они есть в "
                                               "документе.").arg(declared));
    return declared;
}

PdfPages::~PdfPages()
{
    // Kills any helper still running, so none outlives the document.
    stopHelper();
}

int PdfPages::pageCount() const
{
    return m_pageCount;
}

QSize PdfPages::renderSize(const QSizeF &points)
{
    // Points are 1/72 inch, so an A4 page of 595×842 points gives about 1653×2339 pixels at 200
    // dpi.
    QSizeF pixels = points * (PdfRenderDpi / 72.0);
    // A zero or invalid point size, as pagePointSize gives for a missing page, yields an empty
    // size that render treats as failure.
    if (pixels.isEmpty())
        return {};
    const qreal longer = qMax(pixels.width(), pixels.height());
    // Scaled uniformly so that the longer side becomes MaxRenderSide and the aspect ratio stays:
    // 9400×4700 becomes 4700×2350.
    if (longer > MaxRenderSide)
        pixels *= MaxRenderSide / longer;
    // Each side keeps at least one pixel, even for a hairline page.
    return QSize(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
}

QImage PdfPages::render(int page) const
{
    const QString name = QFileInfo(m_path).fileName();
    const QSize size = renderSize(m_document->pagePointSize(page));
    QImage rendered = size.isEmpty() ? QImage() : m_document->render(page, size);
    if (rendered.isNull())
        throw IntakeError(name, QStringLiteral("страницу %1 документа PDF не удалось отрисовать.").arg(page + 1));
    // Paper is white: transparent parts of the page must not turn black in the JPEG.
    QImage page200(rendered.size(), QImage::Format_RGB32);
    // Filled white first, then the render is painted over it, so partly transparent pixels blend
    // toward white.
    page200.fill(Qt::white);
    QPainter(&page200).drawImage(0, 0, rendered);
    return page200;
}

QByteArray PdfPages::renderJpegHere(int page) const
{
    // The encoder signals failure with empty bytes, which become an IntakeError naming the 1-based
    // page.
    const QByteArray bytes = encodePageJpeg(render(page));
    if (bytes.isEmpty())
        throw IntakeError(QFileInfo(m_path).fileName(),
                          QStringLiteral("страницу %1 не удалось сохранить как JPEG.").arg(page + 1));
    return bytes;
}

// ---- Drawn by the helper ----------------------------------------------------------------------------

std::chrono::milliseconds PdfPages::pageTimeLimit()
{
    // An unset, unparsable, zero or negative value falls back to the 60 s default.
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("KELVRA_PDF_PAGE_LIMIT_MS", &ok);
    return ok && chosen > 0 ? std::chrono::milliseconds(chosen) : DefaultPageLimit;
}

QString pdfHelperPath()
{
    const QString chosen = qEnvironmentVariable("KELVRA_PDF_HELPER");
    // By default the running executable is its own helper, started with PdfHelperOption.
    return chosen.isEmpty() ? QCoreApplication::applicationFilePath() : chosen;
}

void PdfPages::stopHelper()
{
    if (!m_helper)
        return;
    // Killed, not asked: a helper still drawing would not hear a request.
    m_helper->kill();
    // Waits up to 3 s for the killed process to be reaped before the QProcess object is destroyed.
    m_helper->waitForFinished(3000);
    m_helper.reset();
    // A fresh FrameReader drops any partial frame left by the killed helper, so the next helper's
    // answer parses from a clean start.
    m_frames = std::make_unique<FrameReader>();
}

void PdfPages::cancel()
{
    // The flag alone ends the wait at the next done() check; m_wake quits the loop at once when a
    // renderJpeg wait is under way.
    m_cancelled = true;
    if (m_wake)
        m_wake();
}

QByteArray PdfPages::renderJpeg(int page)
{
    const QString name = QFileInfo(m_path).fileName();
    // A cancel left from an earlier page does not stop this one.
    m_cancelled = false;
    // Started on first use and reused for later pages until stopHelper ends it.
    if (!m_helper) {
        m_helper = std::make_unique<QProcess>();
        m_helper->setProgram(pdfHelperPath());
        m_helper->setArguments({QString::fromLatin1(PdfHelperOption), m_path});
        // The helper's stderr goes straight to ours, so stdout carries only frames.
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_helper->start(QIODevice::ReadWrite);
    }
    // The request is the verb "page" and the 0-based page as a qint32; the helper checks it
    // against its own page count.
    m_helper->write((Writer(kPage) << qint32(page)).frame());

    QEventLoop loop;
    std::optional<QByteArray> answer;
    bool timedOut = false;
    bool ended = false;
    QObject::connect(m_helper.get(), &QProcess::readyReadStandardOutput, &loop, [&] {
        const QByteArray bytes = m_helper->readAllStandardOutput();
        m_frames->append(bytes.constData(), bytes.size());
        // next() yields a payload only once a whole frame has arrived; a partial frame stays
        // buffered until more output comes.
        answer = m_frames->next();
        if (answer || m_frames->broken())
            loop.quit();
    });
    QObject::connect(m_helper.get(), &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(m_helper.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Only failures that end the process end the wait; other process errors leave it to the
        // answer, finished or the deadline.
        if (error == QProcess::FailedToStart || error == QProcess::Crashed) {
            ended = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const std::chrono::milliseconds limit = pageTimeLimit();
    deadline.start(limit);
    // m_wake captures the local loop by reference, so it is valid only during this wait.
    m_wake = [&loop] { loop.quit(); };
    // Each wake-up rechecks every way out, since a signal may quit the loop before the state it
    // set is looked at.
    const auto done = [&] { return answer || m_frames->broken() || ended || timedOut || m_cancelled; };
    while (!done()) {
        // Until a modal window (the run's progress) takes the clerk's input,
        // the input waits: nothing else may start in the middle of a run.
        if (QApplication::activeModalWidget())
            loop.exec();
        else
            loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    // Cleared before the loop it quits is destroyed, so a late cancel() only sets the flag.
    m_wake = nullptr;

    if (answer) {
        Message message(*answer);
        if (message.verb() == kPage) {
            const auto bytes = message.read<QByteArray>();
            // A good page leaves the helper running for the next request.
            if (message.ok() && !bytes.isEmpty())
                return bytes;
        } else if (message.verb() == kError) {
            const auto reason = message.read<QString>();
            if (message.ok()) {
                // The helper is killed after a reported error too, so a half-finished document
                // state does not carry over.
                stopHelper();
                throw IntakeError(name, reason);
            }
        }
    }
    // Read before stopHelper destroys the process object.
    const QString why = m_helper->error() == QProcess::FailedToStart ? m_helper->errorString() : QString();
    stopHelper();
    // The order picks one reason: cancel first, then time-out, failed start, the helper's end, and
    // a garbled answer last.
    if (m_cancelled)
        throw IntakeStopped(name, QStringLiteral("отрисовка страницы %1 остановлена.").arg(page + 1));
    if (timedOut)
        throw IntakeError(name, QStringLiteral("страница %1 документа PDF не отрисовалась за %2 с; документ слишком сложен.")
                                    .arg(page + 1)
                                    .arg(qMax<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
    if (!why.isEmpty())
        throw IntakeError(name, QStringLiteral("программа отрисовки PDF «%1» не запускается: %2").arg(pdfHelperPath(), why));
    if (ended)
        throw IntakeError(name, QStringLiteral("программа отрисовки PDF неожиданно завершилась на странице %1.").arg(page + 1));
    throw IntakeError(name, QStringLiteral("программа отрисовки PDF прислала непонятный ответ на странице %1.").arg(page + 1));
}

// ---- The helper's side ------------------------------------------------------------------------------

namespace {

// Loops because fread may return fewer bytes than asked. Zero means end of input or an error, and
// the caller treats both as the end.
bool readExactly(std::FILE *in, char *data, size_t size)
{
    while (size > 0) {
        const size_t got = std::fread(data, 1, size, in);
        if (got == 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

bool send(const Writer &message)
{
    const QByteArray frame = message.frame();
    // Flushed after every frame so the program receives each answer at once rather than when the
    // buffer fills.
    return std::fwrite(frame.constData(), 1, size_t(frame.size()), stdout) == size_t(frame.size()) && std::fflush(stdout) == 0;
}

} // namespace

int runPdfPagesHelper(const QString &path)
{
#ifdef Q_OS_WIN
    // Binary mode keeps Windows from translating line ends inside the frames.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::unique_ptr<PdfPages> pdf;
    QString loadFailure;
    try {
        // A load failure does not end the helper. Each request is answered with its reason, so the
        // program shows the real message.
        pdf = std::make_unique<PdfPages>(path);
    } catch (const IntakeError &e) {
        loadFailure = e.reason();
    }
    while (true) {
        char head[4];
        if (!readExactly(stdin, head, sizeof head))
            return 0;   // the program is done with us
        // Each request is a 4-byte big-endian length followed by that many payload bytes.
        const quint32 length = qFromBigEndian<quint32>(head);
        // A request is only a verb and a page number, so anything over 1024 bytes ends the helper
        // with code 2 before allocating.
        if (length > 1024)
            return 2;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (!readExactly(stdin, payload.data(), length))
            return 0;
        Message request(payload);
        const auto page = request.read<qint32>();
        bool sent = false;
        if (request.verb() != kPage || !request.ok()) {
            sent = send(Writer(kError) << QStringLiteral("программа отрисовки PDF не поняла запроса."));
        } else if (!pdf) {
            sent = send(Writer(kError) << loadFailure);
        } else if (page < 0 || page >= pdf->pageCount()) {
            sent = send(Writer(kError) << QStringLiteral("в документе PDF нет страницы %1.").arg(page + 1));
        } else {
            try {
                sent = send(Writer(kPage) << pdf->renderJpegHere(page));
            } catch (const IntakeError &e) {
                sent = send(Writer(kError) << e.reason());
            }
        }
        // A failed write means the program's end of the pipe is gone; the helper exits with code
        // 1.
        if (!sent)
            return 1;
    }
}
