#include "PagesPanel.h"
#include "ui_PagesPanel.h"

#include "pages/PageRules.h"
#include "pages/frmDocView.h"
#include "records/DataModuleMain.h"
#include "session/Session.h"
#include "widgets/AppContext.h"
#include "widgets/DbImage.h"
#include "widgets/ErrorHandler.h"
#include "widgets/EventHooks.h"
#include "widgets/FormFit.h"
#include "widgets/Guards.h"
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

    imgSmall = ui->imgSmall;
    cxlblDocPageNo = ui->cxlblDocPageNo;
    lblDataLoad = ui->lblDataLoad;
    btnScanPrev = ui->btnScanPrev;
    btnScanNext = ui->btnScanNext;
    btnScanDel = ui->btnScanDel;
    btnModyfiNo = ui->btnModyfiNo;
    btnAddScan = ui->btnAddScan;
    btnScan = ui->btnScan;
    lblPageStatus = ui->lblPageStatus;

    dxbrpmnPagePopUp = new QMenu(this);
    dxbrpmnPagePopUp->setObjectName(QStringLiteral("dxbrpmnPagePopUp"));
    dxbrbtnSavePdf = addPopUpItem(dxbrpmnPagePopUp, "dxbrbtnSavePdf", QStringLiteral("Сохранить документ в PDF…"));
    dxbrbtnPrintDoc = addPopUpItem(dxbrpmnPagePopUp, "dxbrbtnPrintDoc", QStringLiteral("Печать документа…"));
    imgSmall->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imgSmall, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { dxbrpmnPagePopUp->popup(imgSmall->mapToGlobal(pos)); });

    // The loading label lies over the picture, the page label in its corner.
    lblDataLoad->raise();
    lblDataLoad->show();
    cxlblDocPageNo->raise();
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
    imgSmall->setReducedDecoding(true);
    imgSmall->setDataSource(dm().dsScan, QStringLiteral("DocScan"));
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

    on(btnAddScan, &QPushButton::clicked, &PagesPanel::btnAddScanClick);
    on(btnScanNext, &QPushButton::clicked, &PagesPanel::btnScanNextClick);
    on(btnScanPrev, &QPushButton::clicked, &PagesPanel::btnScanPrevClick);
    on(btnScanDel, &QPushButton::clicked, &PagesPanel::btnScanDelClick);
    on(btnModyfiNo, &QPushButton::clicked, &PagesPanel::btnModyfiNoClick);
    on(imgSmall, &DbImage::clicked, &PagesPanel::imgSmallClick);
    on(btnScan, &QPushButton::clicked, &PagesPanel::btnScanClick);
    on(dxbrbtnSavePdf, &QAction::triggered, &PagesPanel::dxbrbtnSavePdfClick);
    on(dxbrbtnPrintDoc, &QAction::triggered, &PagesPanel::dxbrbtnPrintDocClick);

    acceptDroppedFiles(imgSmall, [this](const QStringList &paths, const QPoint &) {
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
        if (lblDataLoad->isHidden())
            loading.emplace(lblDataLoad);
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
    setTextFromRightEdge(cxlblDocPageNo, pageLabelText(scan));
    return true;
}

void PagesPanel::showPageLabel()
{
    setTextFromRightEdge(cxlblDocPageNo, pageLabelText(*dm().qryADOScan));
    lblPageStatus->clear();   // it told about another document, or another run
}

void PagesPanel::beginLoading()
{
    imgSmall->setCursor(Qt::BusyCursor);
    lblDataLoad->show();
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
    lblDataLoad->hide();
    imgSmall->setCursor(Qt::PointingHandCursor);
}

void PagesPanel::tellPlaceOnView()
{
    const Session &session = *ctx().session;
    const QString place = session.currentDocument() > 0 ? pagePlaceText(*dm().qryADOScan, session.currentDocumentNumber())
                                                        : QString();
    imgSmall->setSpokenPlace(place);
    if (TfrmDocShow *viewer = ctx().frmDocShow)
        viewer->setSpokenPlace(place);
    // The label shows the number alone; it is heard with its place.
    cxlblDocPageNo->setAccessibleName(place);
}

void PagesPanel::applyRights(const Rights &rights)
{
    RightsGate::apply(btnAddScan, rights.addPages, rights);
    RightsGate::apply(btnScan, rights.addPages, rights);
    RightsGate::apply(btnScanDel, rights.deletePages, rights);
    RightsGate::apply(btnModyfiNo, rights.renumberPages, rights);
}
