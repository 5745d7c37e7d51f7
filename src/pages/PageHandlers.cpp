// Scanned pages: the pages panel's handlers, the hidden page window, the
// renumbering window and the page viewer.
#include "pages/PagesPanel.h"
#include "ui_PagesPanel.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/PageFileCheck.h"
#include "pages/PageIntake.h"
#include "pages/PageRules.h"
#include "pages/PaperRules.h"
#include "pages/TfrmDocShow.h"
#include "ui_TfrmDocPageModyfi.h"
#include "ui_TfrmPageNo.h"
#include "ui_TfrmDocShow.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/FormFit.h"
#include "widgets/ErrorHandler.h"
#include "widgets/Guards.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/ParamTypes.h"
#include "session/Session.h"
#include "picture/PictureLoader.h"
#include "widgets/DbImage.h"
#include "widgets/FocusReturn.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

const QString kId = QStringLiteral("id");
const QString kDocPageNo = QStringLiteral("DocPageNo");

// The current document's id; null with an empty (or not yet loaded) list.
QVariant currentDocument(const AppContext &ctx)
{
    const int id = ctx.session->currentDocument();
    return id > 0 ? QVariant(id) : QVariant();
}

void applyPageLabel(const AppContext &ctx)
{
    ctx.pagesPanel->showPageLabel();
}

// The list's row shows the counter just stored, without reading the whole list again.
void showPageCounter(const AppContext &ctx, int documentId, int counter)
{
    ctx.session->announcePageCounter(documentId, counter);
}

const QString kNoDocument = QStringLiteral("Нет документа для добавления страницы!");

// The page just added, put at the end of the list without reading it again,
// where nothing else can have changed: the store counted exactly the pages the
// list holds (keys and numbers), each numbered below the new one.
bool appendAddedPage(Dataset &scan, int documentId, const PagesRepository::Added &added, const QByteArray &bytes)
{
    if (!added.pagesBefore || !scan.isOpen() || scan.param(QStringLiteral("pID")).toInt() != documentId)
        return false;
    const int keyColumn = scan.fieldIndex(kId);
    const int numberColumn = scan.fieldIndex(QStringLiteral("DocPageNo"));
    if (keyColumn < 0 || numberColumn < 0)
        return false;
    QVector<QPair<int, int>> shown;
    for (int row = 0; row < scan.recordCount(); ++row) {
        const int number = scan.value(row, numberColumn).toInt();
        if (number >= added.pageNo)
            return false;
        shown.append({scan.value(row, keyColumn).toInt(), number});
    }
    std::sort(shown.begin(), shown.end());
    if (shown != *added.pagesBefore)
        return false;
    return scan.appendStoredRow({{kId, added.pageId},
                                 {QStringLiteral("id_doc"), documentId},
                                 {QStringLiteral("DocPageNo"), added.pageNo},
                                 {QStringLiteral("DocScan"), bytes}});
}

// The page list read again, standing on the page just added, whose picture is
// the bytes just stored: the views are told once everything is in place, so
// that none of them reads another page's picture or this one's back.
void requeryWithAddedPage(Dataset &scan, int documentId, const PagesRepository::Added &added, const QByteArray &bytes)
{
    {
        const QSignalBlocker quiet(&scan);
        if (!appendAddedPage(scan, documentId, added, bytes)) {
            scan.requery();
            if (scan.locate(kId, added.pageId))
                scan.setCachedValue(scan.currentRow(), QStringLiteral("DocScan"), bytes);
        }
    }
    Q_EMIT scan.rowsReset();
    Q_EMIT scan.currentRowChanged(scan.currentRow());
}

} // namespace

// ---- Adding a page -----------------------------------------------------------------------------

void PagesPanel::btnAddScanClick()
{
    // Without a current document there is nothing to attach a page to: say so
    // before anybody picks a file.
    const QVariant docId = currentDocument(ctx());
    if (docId.isNull()) {
        dialogs().warning(kNoDocument);
        return;
    }
    // The store numbers the page itself when it adds it: no count beforehand.
    ctx().frmPageNo->addPages();
}

void TfrmPageNo::btnOkClick()
{
    const QVariant docId = currentDocument(m_ctx);
    if (docId.isNull()) {
        m_ctx.dialogs->warning(kNoDocument);
        return;
    }
    const QStringList paths = m_ctx.dialogs->openPictures(dlgOpenPicScanFilter);
    if (paths.isEmpty())
        return;
    // Several files, or the pages of a PDF, go in one by one with a progress window.
    if (paths.size() > 1 || paperKind(paths.first()) == PaperKind::Pdf) {
        addFilesToCurrentDocument(m_ctx, paths, FilePages::Accept::AnyAsJpeg);
        return;
    }
    const QString &path = paths.first();

    // The page and the raised counter are stored together or not at all, so
    // that the error message always means nothing was stored. The refresh
    // after them may still fail: the page is stored then, and the message says so.
    TdmMain &d = *m_ctx.dmMain;
    bool stored = false;
    try {
        const QByteArray bytes = readPageFile(path);
        const PagesRepository::Added added = d.pages->add(docId.toInt(), bytes);
        stored = true;
        ui->cxtxtdtDocPageNo->setText(QString::number(added.pageNo));

        requeryWithAddedPage(*d.qryADOScan, docId.toInt(), added, bytes);
        showAddedPages(m_ctx, added.pageId, 1);
        // The list's row shows the counter as stored; the list is not read again.
        showPageCounter(m_ctx, docId.toInt(), added.counter);
    } catch (const std::exception &e) {
        if (stored) {
            m_ctx.dialogs->error(QStringLiteral("Страница добавлена, но список не обновился:\n%1").arg(errorText(e)));
            return;
        }
        m_ctx.dialogs->error(QStringLiteral("Ошибка при добавлении страницы!\n%1").arg(errorText(e)));
    }
}

// ---- Navigation, deletion and renumbering ------------------------------------------------------

void PagesPanel::btnScanNextClick()
{
    {
        const LoadingLabelGuard loading(ui->lblDataLoad);
        dm().qryADOScan->next();
    }
    applyPageLabel(ctx());
}

void PagesPanel::btnScanPrevClick()
{
    {
        const LoadingLabelGuard loading(ui->lblDataLoad);
        dm().qryADOScan->prior();
    }
    applyPageLabel(ctx());
}

void PagesPanel::btnScanDelClick()
{
    Dataset &scan = *dm().qryADOScan;
    if (scan.recordCount() == 0) {
        dialogs().warning(QStringLiteral("Нет страниц для удаления!"));
        return;
    }
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить страницу документа?")))
        return;

    // What is done stays done; a failure is told, not dropped, so that nobody
    // takes a page that is still stored, or a counter left behind, for deleted.
    try {
        const std::optional<PagesRepository::Removed> removed = dm().pages->remove(scan.field(kId).toInt());
        {
            const LoadingLabelGuard loading(ui->lblDataLoad);
            scan.requery();
        }
        applyPageLabel(ctx());
        if (removed)
            showPageCounter(ctx(), removed->documentId, removed->counter);
        ctx().session->requestListRefresh(true);
    } catch (const std::exception &e) {
        dialogs().error(QStringLiteral("Ошибка при удалении страницы!\n%1").arg(errorText(e)));
    }
}

void PagesPanel::btnModyfiNoClick()
{
    Dataset &scan = *dm().qryADOScan;
    if (scan.recordCount() == 0) {
        dialogs().warning(QStringLiteral("Невозможно изменить номер несуществующей страницы!"));
        return;
    }
    TfrmDocPageModyfi *prompt = ctx().frmDocPageModyfi;
    prompt->setPageNo(scan.field(kDocPageNo).toLongLong());
    // A number shared with another page: the caption says which of them this is.
    const int position = collidingPagePosition(scan);
    prompt->setWindowTitle(position > 0 ? QStringLiteral("Kelvra — стр. %1 из %2").arg(position).arg(scan.recordCount())
                                        : QStringLiteral("Kelvra"));
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
}

void TfrmDocPageModyfi::FormShow()
{
    returnFocusTo(ui->cxtxtdtDocPageNo);
}

void TfrmDocPageModyfi::cxtxtdtDocPageNoKeyPress(QChar key)
{
    if (key == QChar(13))
        btnOkClick();
}

void TfrmDocPageModyfi::btnOkClick()
{
    Dataset &scan = *m_ctx.dmMain->qryADOScan;
    // The document focused since the window opened may have no pages: there
    // is no page to renumber, so the window just closes.
    if (scan.recordCount() == 0) {
        hide();
        return;
    }
    // The page on view now, which need not be the one on view at opening.
    const QVariant pageId = scan.field(kId);
    // Parsed here, so that a number the store cannot take is told under this window's caption.
    const QVariant number = convertParam({QStringLiteral("NewPageNo"), ParamType::Int16, 0, true},
                                         ui->cxtxtdtDocPageNo->text(), QStringLiteral("Параметр"), ui->cxlbl1->text());
    m_ctx.dmMain->pages->renumber(pageId.toInt(), number.toInt());

    scan.requery();
    scan.locate(kId, pageId);
    applyPageLabel(m_ctx);
    hide();
}

void TfrmDocPageModyfi::btnCancelClick()
{
    hide();
}

// ---- Page viewer -------------------------------------------------------------------------------

void PagesPanel::imgSmallClick()
{
    const LoadingLabelGuard loading(ui->lblDataLoad);
    TfrmDocShow *viewer = ctx().frmDocShow;
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void TfrmDocShow::FormCreate()
{
    // Qt shows every widget's hint without a switch.
}

void TfrmDocShow::img1Click()
{
    // Hidden by the main window's timer, not inside this click; a second click
    // before the tick finds the timer running and changes nothing.
    Q_EMIT closeRequested();
}

void TfrmDocShow::pmiCopyClick()
{
    // The page at its full resolution, as far as the memory budget allows, turned as viewed.
    PictureRequest request;
    request.quarterTurns = ui->img1->viewRotation();
    request.budgetBytes = PictureLimits::fullResolutionBudgetBytes;
    const WaitCursorGuard waiting({this});
    const DecodedPicture picture = decodeWhileResponsive(ui->img1->bytes(), request);
    if (picture.ok())
        QGuiApplication::clipboard()->setImage(picture.image);
    else
        m_ctx.dialogs->error(pictureFailureText(picture.reason));
}

void TfrmDocShow::pmiSaveClick()
{
    // The stored bytes are the clerk's document, whether or not they can be shown.
    if (ui->img1->bytes().isEmpty())
        return;
    QString path = m_ctx.dialogs->saveFile(pageSaveFilter(), QString());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".jpg");
    // The stored bytes as they are: no second JPEG compression.
    m_ctx.dmMain->qryADOScan->saveFieldToFile(QStringLiteral("DocScan"), path);
}
