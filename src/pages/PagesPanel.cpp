#include "PagesPanel.h"
#include "ui_PagesPanel.h"

#include "pages/PageRules.h"
#include "pages/TfrmDocShow.h"
#include "records/TdmMain.h"
#include "session/Session.h"
#include "widgets/AppContext.h"
#include "widgets/DbImage.h"
#include "widgets/ErrorHandler.h"
#include "widgets/EventHooks.h"
#include "widgets/FormFit.h"
#include "widgets/Guards.h"
#include "widgets/Keys.h"
#include "widgets/PageDrop.h"
#include "widgets/PopUpMenu.h"
#include "widgets/RightsGate.h"

#include <QAction>
#include <optional>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

PagesPanel::PagesPanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PagesPanel)
{
    ui->setupUi(this);


    dxbrpmnPagePopUp = new QMenu(this);
    dxbrpmnPagePopUp->setObjectName(QStringLiteral("dxbrpmnPagePopUp"));
    dxbrbtnSavePdf = addPopUpItem(dxbrpmnPagePopUp, "dxbrbtnSavePdf", QStringLiteral("Сохранить документ в PDF…"));
    dxbrbtnPrintDoc = addPopUpItem(dxbrpmnPagePopUp, "dxbrbtnPrintDoc", QStringLiteral("Печать документа…"));
    ui->imgSmall->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->imgSmall, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { dxbrpmnPagePopUp->popup(ui->imgSmall->mapToGlobal(pos)); });

    // The loading label lies over the picture, the page label in its corner.
    ui->lblDataLoad->raise();
    ui->lblDataLoad->show();
    ui->cxlblDocPageNo->raise();
}

PagesPanel::~PagesPanel()
{
    delete ui;
}

TdmMain &PagesPanel::dm() const
{
    return *m_ctx->dmMain;
}

DialogService &PagesPanel::dialogs() const
{
    return *m_ctx->dialogs;
}

void PagesPanel::attach(AppContext &ctx)
{
    m_ctx = &ctx;
    ui->imgSmall->setReducedDecoding(true);
    ui->imgSmall->setDataSource(dm().dsScan, QStringLiteral("DocScan"));
    connectHandlers();
}

void PagesPanel::connectHandlers()
{
    // Every handler is entered through runHandler.
    auto on = [this](auto *sender, auto signal, void (PagesPanel::*handler)()) {
        connect(sender, signal, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    Session *session = ctx().session;
    connect(session, &Session::documentChosen, this, [this](int documentId) {
        runHandler([&] { showDocumentPages(documentId); });
    });
    connect(session, &Session::pageFilesOffered, this, [this](const QStringList &paths) {
        runHandler([&] { pageFilesDropped(paths); });
    });
    // The page on view, whichever way it changed (a move, a requery, a locate).
    auto followPage = [this] {
        const Dataset &scan = *dm().qryADOScan;
        ctx().session->setCurrentPage(scan.isOpen() && scan.recordCount() > 0 ? scan.field(QStringLiteral("id")).toInt() : 0);
    };
    connect(dm().qryADOScan, &Dataset::currentRowChanged, this, followPage);
    connect(dm().qryADOScan, &Dataset::rowsReset, this, followPage);
    // What a screen reader hears of the pictures and the label follows the page on view.
    connect(dm().qryADOScan, &Dataset::currentRowChanged, this, &PagesPanel::tellPlaceOnView);
    connect(dm().qryADOScan, &Dataset::rowsReset, this, &PagesPanel::tellPlaceOnView);
    tellPlaceOnView();

    on(ui->btnAddScan, &QPushButton::clicked, &PagesPanel::btnAddScanClick);
    on(ui->btnScanNext, &QPushButton::clicked, &PagesPanel::btnScanNextClick);
    on(ui->btnScanPrev, &QPushButton::clicked, &PagesPanel::btnScanPrevClick);
    on(ui->btnScanDel, &QPushButton::clicked, &PagesPanel::btnScanDelClick);
    on(ui->btnModyfiNo, &QPushButton::clicked, &PagesPanel::btnModyfiNoClick);
    on(ui->imgSmall, &DbImage::clicked, &PagesPanel::imgSmallClick);
    on(ui->btnScan, &QPushButton::clicked, &PagesPanel::btnScanClick);
    on(dxbrbtnSavePdf, &QAction::triggered, &PagesPanel::dxbrbtnSavePdfClick);
    on(dxbrbtnPrintDoc, &QAction::triggered, &PagesPanel::dxbrbtnPrintDocClick);

    acceptDroppedFiles(ui->imgSmall, [this](const QStringList &paths, const QPoint &) {
        runHandler([this, paths] { pageFilesDropped(paths); });
    });
}

void PagesPanel::showDocumentPages(int documentId)
{
    if (!m_firstLoadDone)
        return;
    Dataset &scan = *dm().qryADOScan;
    scan.setParam(QStringLiteral("pID"), documentId > 0 ? QVariant(documentId) : QVariant());
    {
        // At start the label is up already, and stays up when the reading fails.
        std::optional<LoadingLabelGuard> loading;
        if (ui->lblDataLoad->isHidden())
            loading.emplace(ui->lblDataLoad);
        if (scan.isOpen())
            scan.requery();
        else
            scan.open();
    }
    showPageLabel();
}

bool PagesPanel::showPage(int pageId)
{
    Dataset &scan = *dm().qryADOScan;
    if (pageId <= 0 || !scan.isOpen() || !scan.locate(QStringLiteral("id"), pageId))
        return false;
    setTextFromRightEdge(ui->cxlblDocPageNo, pageLabelText(scan));
    return true;
}

void PagesPanel::showPageLabel()
{
    setTextFromRightEdge(ui->cxlblDocPageNo, pageLabelText(*dm().qryADOScan));
    ui->lblPageStatus->clear();   // it told about another document, or another run
}

void PagesPanel::beginLoading()
{
    ui->imgSmall->setCursor(Qt::BusyCursor);
    ui->lblDataLoad->show();
    // Nothing to show until the list is read; the data load reads the pages.
    Dataset &scan = *dm().qryADOScan;
    scan.close();
    scan.setParam(QStringLiteral("pID"), QVariant());
}

void PagesPanel::loadFirstTime()
{
    // The document the list's first reading stands on; a failure leaves the label up.
    m_firstLoadDone = true;
    showDocumentPages(ctx().session->currentDocument());
    ui->lblDataLoad->hide();
    ui->imgSmall->setCursor(Qt::PointingHandCursor);
}

void PagesPanel::tellPlaceOnView()
{
    const Session &session = *ctx().session;
    const QString place = session.currentDocument() > 0 ? pagePlaceText(*dm().qryADOScan, session.currentDocumentNumber())
                                                        : QString();
    ui->imgSmall->setSpokenPlace(place);
    if (TfrmDocShow *viewer = ctx().frmDocShow)
        viewer->setSpokenPlace(place);
    // The label shows the number alone; it is heard with its place.
    ui->cxlblDocPageNo->setAccessibleName(place);
}

void PagesPanel::applyRights(const Rights &rights)
{
    RightsGate::apply(ui->btnAddScan, rights.addPages, rights);
    RightsGate::apply(ui->btnScan, rights.addPages, rights);
    RightsGate::apply(ui->btnScanDel, rights.deletePages, rights);
    RightsGate::apply(ui->btnModyfiNo, rights.renumberPages, rights);
}

void PagesPanel::showAddedPages(int firstPageId, int added)
{
    Dataset &scan = *dm().qryADOScan;
    scan.locate(QStringLiteral("id"), firstPageId);
    setTextFromRightEdge(ui->cxlblDocPageNo, pageLabelText(scan));
    QLabel *status = ui->lblPageStatus;
    status->setFont(status->parentWidget()->font());
    status->setText(QStringLiteral("Добавлено страниц: %1").arg(added));
    fitLabel(status, status->width());
}

void PagesPanel::turnPage(int step) { (step < 0 ? ui->btnScanPrev : ui->btnScanNext)->click(); }

QLabel *PagesPanel::loadingLabel() const { return ui->lblDataLoad; }

QWidget *PagesPanel::firstInTabOrder() const { return ui->btnScanPrev; }

void PagesPanel::setUpKeys()
{
    // PgUp and PgDn anywhere on the tab; the page's own commands while the
    // focus is on the small picture or on the buttons under it.
    Keys::clickByKey(ui->btnScanPrev, QKeySequence(Qt::Key_PageUp));
    Keys::clickByKey(ui->btnScanNext, QKeySequence(Qt::Key_PageDown));
    Keys::showKeysInHint(ui->btnScanPrev, {QKeySequence(Qt::Key_PageUp)});
    Keys::showKeysInHint(ui->btnScanNext, {QKeySequence(Qt::Key_PageDown)});
    const QList<QWidget *> pageArea{ui->imgSmall, ui->btnScanPrev, ui->btnScanNext, ui->btnScanDel, ui->btnModyfiNo, ui->btnAddScan};
    Keys::clickWithin(pageArea, ui->btnScanDel, QKeySequence(Qt::Key_Delete));
    Keys::clickWithin(pageArea, ui->btnModyfiNo, QKeySequence(Qt::Key_F2));
    Keys::clickWithin(pageArea, ui->btnAddScan, QKeySequence(Qt::Key_Insert));
    Keys::showKeysInHint(ui->btnScanDel, {QKeySequence(Qt::Key_Delete)});
    Keys::showKeysInHint(ui->btnModyfiNo, {QKeySequence(Qt::Key_F2)});
    Keys::showKeysInHint(ui->btnAddScan, {QKeySequence(Qt::Key_Insert)});

    // The small picture takes the focus after the buttons under it; Enter or
    // Space on it opens the viewer, like a click.
    ui->imgSmall->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(ui->btnAddScan, ui->imgSmall);
    Keys::showKeysInHint(ui->imgSmall, {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)});
}
