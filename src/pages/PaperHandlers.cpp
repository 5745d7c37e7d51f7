// Paper in and out on the orders tab: scanning, files dropped on the page
// picture or the list, and the whole document saved as PDF or printed.
#include "pages/PagesPanel.h"
#include "ui_PagesPanel.h"
#include "data/Connection.h"
#include "ocr/PageTextStore.h"
#include "pages/PageIntake.h"
#include "pages/PaperOut.h"
#include "pages/PaperRules.h"
#include "pages/PdfPageCheck.h"
#include "pages/ScanDialog.h"
#include "scanner/Scanner.h"
#include "pages/ScannerPages.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "widgets/Guards.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "session/Session.h"
#include "widgets/DbImage.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <limits>

namespace {

// Runs a request to the scanner off the window's thread, so that a driver
// that takes its time (or hangs) never holds the window. A request that lasts
// more than a moment shows a busy window whose «Отмена» stops it; the scanner
// gives a request that will not stop up within a few seconds. Until that
// window shows, the clerk's input waits, so nothing runs inside this handler.
// Returns false when the clerk cancelled; the request's error is rethrown.
bool runScannerRequest(QWidget *parent, Scanner &scanner, const QString &text, const std::function<void()> &work)
{
    std::exception_ptr failure;
    QFuture<void> future = QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QProgressDialog busy(text, QStringLiteral("Отмена"), 0, 0, parent);
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(std::numeric_limits<int>::max());   // shown by the timer below only
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    bool cancelled = false;
    QObject::connect(&busy, &QProgressDialog::canceled, &busy, [&] {
        cancelled = true;
        scanner.cancel();
    });
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    QTimer::singleShot(400, &busy, [&busy, &future] {
        if (!future.isFinished())
            busy.show();
    });
    while (!future.isFinished() && !busy.isVisible())
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (!future.isFinished())
        loop.exec();
    future.waitForFinished();
    busy.hide();
    if (cancelled)
        return false;
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

// The recognised text of the current document's pages, in page order; empty
// where a page has none, or where the store has no text yet.
QStringList recognisedTexts(const AppContext &ctx)
{
    const Dataset &scan = *ctx.dmMain->qryADOScan;
    QVector<int> ids;
    for (int row = 0; scan.isOpen() && row < scan.recordCount(); ++row)
        ids << scan.value(row, scan.fieldIndex(QStringLiteral("id"))).toInt();
    QHash<int, QString> found;
    try {
        Connection &con = *ctx.dmMain->conADOMain;
        PageTextStore store(con.database(), con.dialect());
        store.ensureSchema();
        found = store.texts(ids);
    } catch (const std::exception &) {
        // The pictures go out all the same; only the words are missing.
    }
    QStringList texts;
    for (int id : ids)
        texts << found.value(id);
    return texts;
}

const QString kNoDocument = QStringLiteral("Нет документа для добавления страницы!");
const QString kNoPages = QStringLiteral("В документе нет страниц.");

bool hasCurrentDocument(const AppContext &ctx)
{
    return ctx.session->currentDocument() > 0;
}

// A progress window for page output; the callback says whether to go on.
class OutputProgress {
public:
    OutputProgress(QWidget *parent, int pages)
    {
        if (pages < ProgressFromPages)
            return;
        m_dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Отмена"), 0, pages, parent);
        m_dialog->setObjectName(QStringLiteral("dlgPageOutput"));
        m_dialog->setWindowTitle(applicationTitle());
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(320);
    }
    PageProgress callback()
    {
        return [this](int page) {
            if (!m_dialog)
                return true;
            m_dialog->setLabelText(QStringLiteral("Вывод страниц: %1 из %2").arg(page + 1).arg(m_dialog->maximum()));
            m_dialog->setValue(page);
            QCoreApplication::processEvents();
            return !m_dialog->wasCanceled();
        };
    }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

QString documentTitle(const AppContext &ctx)
{
    const QString number = ctx.session->currentDocumentNumber().trimmed();
    return number.isEmpty() ? QStringLiteral("Документ") : QStringLiteral("Документ № %1").arg(number);
}

// A file name from the document's number, without characters file systems refuse.
QString suggestedPdfName(const AppContext &ctx)
{
    QString name = documentTitle(ctx);
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    for (QChar &c : name) {
        if (refused.contains(c))
            c = QLatin1Char('_');
    }
    return name + QStringLiteral(".pdf");
}

} // namespace

void PagesPanel::pageFilesDropped(const QStringList &paths)
{
    if (paths.isEmpty()) {
        dialogs().warning(QStringLiteral("Сюда можно перетащить только файлы JPEG и PDF."));
        return;
    }
    addFilesToCurrentDocument(ctx(), paths, FilePages::Accept::JpegAndPdfOnly);
}

void PagesPanel::btnScanClick()
{
    if (!hasCurrentDocument(ctx())) {
        dialogs().warning(kNoDocument);
        return;
    }
    std::unique_ptr<Scanner> scanner = makeScanner();
    if (!scanner) {
        dialogs().warning(QStringLiteral("Сканирование на этом компьютере пока не поддерживается."));
        return;
    }
    QVector<ScannerDevice> devices;
    try {
        const WaitCursorGuard wait({this});
        if (!runScannerRequest(this, *scanner, QStringLiteral("Поиск сканеров…"), [&] { devices = scanner->devices(); }))
            return;
    } catch (const IntakeError &e) {
        dialogs().error(QStringLiteral("Не удалось найти сканеры: %1").arg(e.reason()));
        return;
    }
    if (devices.isEmpty()) {
        dialogs().warning(QStringLiteral("Сканер не найден. Проверьте, что он подключён и включён."));
        return;
    }
    ScanDialog ask(devices, lastScannerDevice(), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    const ScanSettings settings = ask.settings();
    rememberScannerDevice(settings.device);
    try {
        if (!runScannerRequest(this, *scanner, QStringLiteral("Подготовка сканера…"), [&] { scanner->open(settings); }))
            return;
    } catch (const IntakeError &e) {
        dialogs().error(QStringLiteral("Сканирование не началось: %1").arg(e.reason()));
        return;
    }
    ScannerPages pages(*scanner);
    addPagesToCurrentDocument(ctx(), pages);
    scanner->close();
}

namespace {

// Asks whether pages that cannot go into a PDF are left out; with no page that can, says so.
bool leaveOutOfPdf(DialogService &dialogs, const QVector<QPair<int, QString>> &unfit, int pageCount)
{
    QStringList lines;
    for (const auto &[page, why] : unfit)
        lines << QStringLiteral("страница %1: %2").arg(page).arg(why);
    if (unfit.size() == pageCount) {
        dialogs.error(QStringLiteral("Документ не сохранён в PDF: ни одну страницу нельзя перенести в PDF.\n%1").arg(lines.join(u'\n')));
        return false;
    }
    const QString question = QStringLiteral("Эти страницы нельзя перенести в PDF:\n%1\n\n"
                                            "«OK» — сохранить документ без них, «Отмена» — не сохранять.")
                                 .arg(lines.join(u'\n'));
    return dialogs.warning(question, DialogService::Buttons::OkCancel) == DialogService::Answer::Ok;
}

} // namespace

void PagesPanel::dxbrbtnSavePdfClick()
{
    const QVector<QByteArray> pages = documentPages(*dm().qryADOScan);
    if (pages.isEmpty()) {
        dialogs().warning(kNoPages);
        return;
    }
    QString path = dialogs().saveFile(QStringLiteral("Документ PDF (*.pdf)"), suggestedPdfName(ctx()));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    // Pages that cannot go in stop the save, unless the clerk chooses to leave them out.
    QVector<QByteArray> kept = pages;
    QStringList texts = recognisedTexts(ctx());
    const QVector<QPair<int, QString>> unfit = pagesNotForPdf(pages);
    if (!unfit.isEmpty() && !leaveOutOfPdf(dialogs(), unfit, int(pages.size())))
        return;
    QStringList leftOut;
    for (auto it = unfit.crbegin(); it != unfit.crend(); ++it) {
        kept.removeAt(it->first - 1);
        if (it->first - 1 < texts.size())
            texts.removeAt(it->first - 1);
        leftOut.prepend(QString::number(it->first));
    }
    OutputProgress progress(this, int(kept.size()));
    try {
        if (!writeDocumentPdf(path, kept, documentTitle(ctx()), progress.callback(), texts))
            return;   // stopped: nothing written to tell about
    } catch (const std::exception &e) {
        dialogs().error(QString::fromStdString(e.what()));
        return;
    }
    if (leftOut.isEmpty())
        dialogs().fileWritten(QStringLiteral("Документ сохранён в PDF:"), path);
    else
        dialogs().fileWritten(QStringLiteral("Документ сохранён в PDF без страниц %1, которые нельзя перенести:").arg(leftOut.join(QStringLiteral(", "))),
                              path);
}


void PagesPanel::dxbrbtnPrintDocClick()
{
    const QVector<QByteArray> pages = documentPages(*dm().qryADOScan);
    if (pages.isEmpty()) {
        dialogs().warning(kNoPages);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(documentTitle(ctx()));
    printer.setFromTo(1, int(pages.size()));
    if (!dialogs().choosePrinter(printer))
        return;
    // A range chosen in the print dialog: those pages, in page order.
    QVector<QByteArray> chosen = pages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        const int from = qBound(1, printer.fromPage(), int(pages.size()));
        const int to = qBound(from, printer.toPage() > 0 ? printer.toPage() : int(pages.size()), int(pages.size()));
        chosen = pages.mid(from - 1, to - from + 1);
    }
    OutputProgress progress(this, int(chosen.size()));
    try {
        if (!paintDocumentPages(printer, chosen, progress.callback()))
            printer.abort();
    } catch (const std::exception &e) {
        dialogs().error(QStringLiteral("Печать не удалась: %1").arg(QString::fromStdString(e.what())));
    }
}
