/*
 * Turns chosen or dropped files into a checked list of pages, then stores those pages one at a
 * time into the current document while a progress window runs, and finally reports the outcome and
 * refreshes the views. The FilePages constructor checks every file and plans each page as a path,
 * an index into the PDFs it owns, and a page number; next() then hands the planned pages out in
 * order. addPagesFrom pulls pages from any PageSource until the source ends, the user cancels, or
 * a page fails, and records the outcome in an IntakeResult. The two actions on the current
 * document wrap this with the rights and document checks, the refresh and the messages.
 */
#include "PageIntake.h"

#include "PageFileCheck.h"
#include "PaperRules.h"
#include "PdfPages.h"
#include "PageRules.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/FormFit.h"
#include "widgets/ErrorHandler.h"
#include "pages/PagesPanel.h"
#include "records/TdmMain.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "session/Session.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

namespace {

const QString kId = QStringLiteral("id");

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString progressText(int done, int total)
{
    return total > 0 ? QStringLiteral("Добавление страниц: %1 из %2").arg(done).arg(total)
                     : QStringLiteral("Добавлено страниц: %1").arg(done);
}

// The page under way was rolled back with the session: the pages before it are stored.
QString serverLostText(const Connection &connection)
{
    return QStringLiteral("нет связи с сервером базы данных (%1); эта страница не сохранена. "
                          "Добавьте её и следующие, когда сервер снова будет доступен.")
        .arg(connection.storeName());
}

// The current document's id, 0 for none.
int currentDocument(const AppContext &ctx)
{
    return ctx.session->currentDocument();
}

} // namespace

// ---- Files as pages ------------------------------------------------------------------------------

FilePages::FilePages(const QStringList &paths, Accept accept)
{
    // Pages follow the order sortedByNaturalName returns, not the order of paths. A throw anywhere
    // in this loop happens before anything is stored.
    for (const QString &path : sortedByNaturalName(paths)) {
        switch (paperKind(path)) {
        // Folders are refused whatever accept says.
        case PaperKind::Folder:
            throw IntakeError(fileName(path), QStringLiteral("это папка; добавить можно только файлы JPEG и PDF."));
        case PaperKind::Other:
            if (accept == Accept::JpegAndPdfOnly)
                throw IntakeError(fileName(path), QStringLiteral("добавить можно только файлы JPEG и PDF."));
            // With AnyAsJpeg, files of other kinds fall through to the same content check as JPEG
            // and are stored as their bytes.
            [[fallthrough]];
        case PaperKind::Jpeg:
            // What it is, not what it is called: a text renamed .jpg is no page.
            if (const std::optional<QString> problem = pageFileProblem(path))
                throw IntakeError(fileName(path), *problem);
            // A pdf index of -1 marks a file that is read and stored as it is; its page number is
            // not used.
            m_pages.push_back({path, -1, 0});
            break;
        case PaperKind::Pdf: {
            // The PDF is opened while planning, so a PDF that cannot be opened is refused here,
            // before any page is stored.
            auto pdf = std::make_unique<PdfPages>(path);
            const int count = pdf->pageCount();
            if (count > MaxPagesPerRun)
                throw IntakeError(fileName(path), QStringLiteral("в документе PDF %1 страниц; за один раз можно добавить не более %2.")
                                                      .arg(count).arg(MaxPagesPerRun));
            m_pdfs.push_back(std::move(pdf));
            for (int page = 0; page < count; ++page)
                m_pages.push_back({path, int(m_pdfs.size()) - 1, page});
            break;
        }
        }
        // The running total is checked after each file, so several files that each fit can still
        // exceed the limit together; the error names the file that crossed it.
        if (int(m_pages.size()) > MaxPagesPerRun)
            throw IntakeError(fileName(path), QStringLiteral("за один раз можно добавить не более %1 страниц.").arg(MaxPagesPerRun));
    }
}

FilePages::~FilePages() = default;

std::optional<IntakePage> FilePages::next()
{
    // m_next only grows, so once the end is reached every later call returns nothing.
    if (m_next >= m_pages.size())
        return std::nullopt;
    const Planned &planned = m_pages[m_next++];
    // m_pdfs owns every PdfPages for the object's whole life, so m_drawing never points at a freed
    // PDF.
    PdfPages *pdf = planned.pdf < 0 ? nullptr : m_pdfs[size_t(planned.pdf)].get();
    // One helper at a time: the previous PDF's ends when its pages are done.
    if (m_drawing && m_drawing != pdf)
        m_drawing->stopHelper();
    // For a picture file this is null: the previous PDF's helper was stopped above, and cancel()
    // then does nothing.
    m_drawing = pdf;
    if (!pdf)
        return IntakePage{fileName(planned.path), readPageFile(planned.path)};
    // The origin shows the page 1-based: planned page 0 reads as page 1.
    const QString origin = QStringLiteral("%1, страница %2").arg(fileName(planned.path)).arg(planned.page + 1);
    return IntakePage{origin, pdf->renderJpeg(planned.page)};
}

void FilePages::cancel()
{
    // Only the PDF whose page is being drawn is cancelled.
    if (m_drawing)
        m_drawing->cancel();
}

// ---- Storing ---------------------------------------------------------------------------------------

IntakeResult addPagesFrom(TdmMain &dm, int docId, PageSource &source, QWidget *progressParent)
{
    IntakeResult result;
    const int total = source.total();
    // An unknown total (0) or a large run shows the window at once; with ProgressFromPages at 4, a
    // run of 4 pages shows at once and a run of 3 waits for the timer.
    const bool showAtOnce = total == 0 || total >= ProgressFromPages;
    // With total 0, the range is 0..0, and Qt shows a busy indicator instead of a bar.
    auto progress = std::make_unique<QProgressDialog>(progressText(0, total), QStringLiteral("Отмена"), 0,
                                                      qMax(total, 0), progressParent);
    progress->setObjectName(QStringLiteral("dlgPageIntake"));
    progress->setWindowTitle(applicationTitle());
    progress->setWindowModality(Qt::WindowModal);
    // Without these two calls, reaching the maximum would hide or reset the dialog on its own; the
    // loop and the function's return end it instead.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumWidth(320);
    // A scanner's or a PDF page's cancel must reach the page under way, not wait for it.
    QObject::connect(progress.get(), &QProgressDialog::canceled, [&source] { source.cancel(); });
    if (showAtOnce) {
        progress->setMinimumDuration(0);
        progress->show();
        // Lets the window paint before the first page blocks the thread.
        QCoreApplication::processEvents();
    } else {
        // A small run shows it only when a page takes its time (a PDF page being
        // drawn while the window's event loop turns); one that does not never sees it.
        QTimer::singleShot(ProgressAfterMs, progress.get(), [shown = progress.get()] {
            if (!shown->wasCanceled())
                shown->show();
        });
    }

    while (true) {
        // Cancelling is checked between pages; a click while a page is being stored takes effect
        // before the next page.
        if (progress->wasCanceled()) {
            result.cancelled = true;
            break;
        }
        std::optional<IntakePage> page;
        try {
            page = source.next();
        } catch (const IntakeStopped &e) {
            result.cancelled = true;
            result.stoppedOrigin = e.origin();
            result.stoppedReason = e.reason();
            break;
        } catch (const IntakeError &e) {
            // An error raised after Отмена was pressed is reported as the cancel, not as a
            // failure.
            if (progress->wasCanceled()) {
                result.cancelled = true;
                break;
            }
            result.failedOrigin = e.origin();
            result.reason = e.reason();
            break;
        }
        if (!page)
            break;
        try {
            // firstPageId is taken only from the first page stored; counter is taken from the
            // last.
            const PagesRepository::Added added = dm.pages->add(docId, page->bytes);
            if (result.added == 0)
                result.firstPageId = added.pageId;
            result.counter = added.counter;
        } catch (const std::exception &e) {
            result.failedOrigin = page->origin;
            // Whether the connection was lost decides between the server message and the
            // exception's own text.
            result.serverLost = dm.conADOMain->lostAfterFailure();
            result.reason = result.serverLost ? serverLostText(*dm.conADOMain) : errorText(e);
            break;
        }
        // The count and the bar change only after a page is stored, so a page that failed is never
        // counted.
        ++result.added;
        progress->setLabelText(progressText(result.added, total));
        progress->setValue(result.added);
        // Events are pumped only while the window shows, so its label repaints and Отмена stays
        // clickable.
        if (progress->isVisible())
            QCoreApplication::processEvents();
    }
    return result;
}

QString intakeFailureText(const IntakeResult &result, bool severalPages)
{
    QString text = QStringLiteral("Ошибка при добавлении страницы!\n«%1»: %2").arg(result.failedOrigin, result.reason);
    // The count line is added when several pages were expected or some were stored; a one-page run
    // that stored nothing gets only the origin and the reason.
    if (severalPages || result.added > 0)
        text += QStringLiteral("\nДобавлено страниц: %1.").arg(result.added);
    return text;
}

QString intakeStoppedText(const IntakeResult &result)
{
    return QStringLiteral("Добавление страниц остановлено.\n«%1»: %2\nДобавлено страниц: %3.")
        .arg(result.stoppedOrigin, result.stoppedReason)
        .arg(result.added);
}

// ---- The action on the current document ------------------------------------------------------------

void showAddedPages(AppContext &ctx, int firstPageId, int added)
{
    ctx.pagesPanel->showAddedPages(firstPageId, added);
}

namespace {

// The list is requeried and put back on the document; the page area shows
// the first page the run added, and the line under the picture how many.
void refreshAfterIntake(AppContext &ctx, const IntakeResult &result)
{
    TdmMain &dm = *ctx.dmMain;
    ctx.session->requestListRefresh(false);
    dm.qryADOScan->requery();
    showAddedPages(ctx, result.firstPageId, result.added);
}

const QString kNoDocument = QStringLiteral("Нет документа для добавления страницы!");

} // namespace

void addPagesToCurrentDocument(AppContext &ctx, PageSource &source)
{
    const int docId = currentDocument(ctx);
    if (docId == 0) {
        ctx.dialogs->warning(kNoDocument);
        return;
    }
    // The result holds pages already stored; pages stored before a failure stay in the document.
    const IntakeResult result = addPagesFrom(*ctx.dmMain, docId, source, ctx.mainWindow);
    // Without the server the list cannot be read again; the message says what was stored.
    if (result.added > 0 && !result.serverLost)
        refreshAfterIntake(ctx, result);
    // A failure outranks a stop; a plain cancel without a stopped page shows no message.
    if (!result.failedOrigin.isEmpty())
        ctx.dialogs->error(intakeFailureText(result, source.total() != 1));
    else if (!result.stoppedOrigin.isEmpty())
        ctx.dialogs->warning(intakeStoppedText(result));
}

void addFilesToCurrentDocument(AppContext &ctx, const QStringList &paths, FilePages::Accept accept)
{
    // A drop has no button to turn off: the same refusal the button's hint gives.
    if (!ctx.rights.addPages) {
        ctx.dialogs->warning(ctx.rights.refusal());
        return;
    }
    if (currentDocument(ctx) == 0) {
        ctx.dialogs->warning(kNoDocument);
        return;
    }
    std::unique_ptr<FilePages> pages;
    try {
        // Every check runs in this constructor, so a refusal ends the action before anything is
        // stored.
        pages = std::make_unique<FilePages>(paths, accept);
    } catch (const IntakeError &e) {
        ctx.dialogs->warning(QStringLiteral("Страницы не добавлены.\n«%1»: %2").arg(e.origin(), e.reason()));
        return;
    }
    // pages lives until this call returns, keeping its PDFs open through the whole run.
    addPagesToCurrentDocument(ctx, *pages);
}
