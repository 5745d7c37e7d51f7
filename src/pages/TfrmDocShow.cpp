/*
 * Shows the current scan row's picture at full resolution with zoom, turn, copy, save and print.
 * The constructor wires the scan dataset to pageOnViewChanged, builds the tool bar and zoom
 * actions in createView, then the context menu and keys. The turn only affects the view and is
 * reset whenever the page id changes; updateViewState writes the page and zoom into the tool bar's
 * label, and updateCommands enables the menu from what img1 holds. Printing decodes the stored
 * bytes again at the printer's resolution with the view's turn.
 */
#include "TfrmDocShow.h"
#include "ui_TfrmDocShow.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "widgets/Guards.h"
#include "picture/PictureLoader.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "pages/PageRules.h"
#include "pages/PageZoom.h"
#include "widgets/DbImage.h"
#include "widgets/Keys.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QToolBar>

TfrmDocShow::TfrmDocShow(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TfrmDocShow)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    resize(657, 868);

    // A turn belongs to the page on view: the next page comes upright. Told
    // before the picture reloads, so that the new page is decoded once.
    Dataset *scan = ctx.dmMain->qryADOScan;
    connect(scan, &Dataset::rowsReset, this, [this] { pageOnViewChanged(); });
    connect(scan, &Dataset::currentRowChanged, this, [this] { pageOnViewChanged(); });

    // The page at the size it is shown, sharing the small picture's data.
    ui->img1->setReducedDecoding(false);
    // img1 reads the DocScan field of dsScan, the same data source as the small picture.
    ui->img1->setDataSource(ctx.dmMain->dsScan, QStringLiteral("DocScan"));
    // createView must come before the menu: it creates pmiPrint, which the menu adds next.
    createView();

    pmImage = new QMenu(this);
    pmImage->setObjectName(QStringLiteral("pmImage"));
    pmImage->addAction(ui->pmiCopy);
    pmImage->addAction(ui->pmiSave);
    pmImage->addAction(pmiPrint);
    // Copy needs a picture; Save writes the stored bytes, shown or not.
    connect(pmImage, &QMenu::aboutToShow, this, [this] { updateCommands(); });
    // A new picture changes which commands apply and the zoom shown in the label.
    connect(ui->img1, &DbImage::pictureChanged, this, [this] {
        updateCommands();
        updateViewState();
    });
    // With a custom policy img1 emits customContextMenuRequested, and the menu is popped up at
    // that point mapped to the screen.
    ui->img1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->img1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmImage->popup(ui->img1->mapToGlobal(pos)); });

    connect(ui->img1, &DbImage::clicked, this, [this] { runHandler([this] { img1Click(); }); });
    connect(ui->pmiCopy, &QAction::triggered, this, [this] { runHandler([this] { pmiCopyClick(); }); });
    connect(ui->pmiSave, &QAction::triggered, this, [this] { runHandler([this] { pmiSaveClick(); }); });
    connect(pmiPrint, &QAction::triggered, this, [this] { runHandler([this] { pmiPrintClick(); }); });

    // FormCreate runs only once the widgets, menu and connections exist.
    runHandler([this] { FormCreate(); });
    bindKeys();
}

void TfrmDocShow::bindKeys()
{
    // Esc hides the viewer (a dialog's own key); the pages turn here as on the main window.
    Keys::addKey(this, QKeySequence(Qt::Key_PageUp), Qt::WindowShortcut, [this] { Q_EMIT pageStepRequested(-1); });
    Keys::addKey(this, QKeySequence(Qt::Key_PageDown), Qt::WindowShortcut, [this] { Q_EMIT pageStepRequested(1); });
    // Copy and Save whatever the menu last allowed: both do nothing without a picture.
    ui->pmiCopy->setShortcut(QKeySequence::Copy);
    ui->pmiSave->setShortcut(QKeySequence::Save);
    // These window shortcuts call the handlers directly, not through runHandler, and also while
    // the menu items are disabled.
    Keys::addKey(this, QKeySequence::Copy, Qt::WindowShortcut, [this] { pmiCopyClick(); });
    Keys::addKey(this, QKeySequence::Save, Qt::WindowShortcut, [this] { pmiSaveClick(); });
    // StrongFocus lets img1 take the focus by Tab as well as by click, so its keys reach it.
    ui->img1->setFocusPolicy(Qt::StrongFocus);
    Keys::popUpByKey(ui->img1);
    Keys::showKeysInHint(ui->img1, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)});
}

void TfrmDocShow::setSpokenPlace(const QString &place)
{
    ui->img1->setSpokenPlace(place);
}

void TfrmDocShow::createView()
{
    // The zoom is created first: the action helper below connects each action to it.
    zoom = new PageZoom(ui->ScrollBox1, ui->img1, this);
    zoom->setObjectName(QStringLiteral("zoom"));
    ui->ScrollBox1->setAlignment(Qt::AlignCenter);   // a page smaller than the window sits in its middle
    pmiPrint = new QAction(QStringLiteral("Печать..."), this);
    pmiPrint->setObjectName(QStringLiteral("pmiPrint"));
    pmiPrint->setShortcut(QKeySequence::Print);

    // Makes a named action with its shortcuts in window scope, connects it to a PageZoom slot and
    // adds it to the dialog, so its keys work whether or not a button shows it.
    auto action = [this](const char *name, const QString &text, std::initializer_list<QKeySequence> keys,
                         void (PageZoom::*slot)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(QList<QKeySequence>(keys));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, zoom, slot);
        addAction(a);
        return a;
    };
    actFitPage = action("actFitPage", QStringLiteral("Страница целиком"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                        &PageZoom::fitPage);
    actFitWidth = action("actFitWidth", QStringLiteral("По ширине"), {QKeySequence(Qt::CTRL | Qt::Key_9)},
                         &PageZoom::fitWidth);
    actActualSize = action("actActualSize", QStringLiteral("100 %"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
                           &PageZoom::actualSize);
    // All three key sequences trigger zoomIn; ZoomIn is the platform's standard zoom key.
    actZoomIn = action("actZoomIn", QStringLiteral("Крупнее"),
                       {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn},
                       &PageZoom::zoomIn);
    actZoomOut = action("actZoomOut", QStringLiteral("Мельче"), {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut},
                        &PageZoom::zoomOut);
    actRotate = action("actRotate", QStringLiteral("Повернуть"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
                       &PageZoom::rotate);
    // The tool bar shows only the short sign; the full name and keys stay in the tooltip.
    actZoomIn->setText(QStringLiteral("+"));
    actZoomIn->setToolTip(QStringLiteral("Крупнее (+, Ctrl+колесо)"));
    actZoomOut->setText(QStringLiteral("−"));
    actZoomOut->setToolTip(QStringLiteral("Мельче (−, Ctrl+колесо)"));
    // The keys stand in the hints, as everywhere in the program.
    actFitPage->setToolTip(QStringLiteral("Страница целиком (Ctrl+0)"));
    actFitWidth->setToolTip(QStringLiteral("По ширине (Ctrl+9)"));
    actActualSize->setToolTip(QStringLiteral("100 %: точка страницы на точку экрана (Ctrl+1)"));
    actRotate->setToolTip(QStringLiteral("Повернуть на 90°, только просмотр (Ctrl+R)"));
    pmiPrint->setToolTip(QStringLiteral("Печать страницы (Ctrl+P)"));
    // Added to the dialog as well, so Ctrl+P works even with no visible button.
    addAction(pmiPrint);

    tbView = new QToolBar(this);
    tbView->setObjectName(QStringLiteral("tbView"));
    tbView->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbView->addActions({actFitPage, actFitWidth, actActualSize, actZoomOut, actZoomIn});
    tbView->addSeparator();
    tbView->addActions({actRotate, pmiPrint});
    tbView->addSeparator();
    lblViewState = new QLabel(tbView);
    lblViewState->setObjectName(QStringLiteral("lblViewState"));
    lblViewState->setContentsMargins(8, 0, 8, 0);
    tbView->addWidget(lblViewState);
    // The commands are reached by Tab too, and show where the focus is.
    for (QAction *a : tbView->actions()) {
        if (QWidget *button = tbView->widgetForAction(a); button && !a->isSeparator() && button != lblViewState)
            button->setFocusPolicy(Qt::TabFocus);
    }
    // The focused tool button gets a highlight-coloured border, as Tab focus is otherwise hard to
    // see.
    tbView->setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid palette(highlight); border-radius: 3px; }"));
    // Every zoom or turn changes the scale, so the label is refreshed after each.
    for (QAction *a : {actFitPage, actFitWidth, actActualSize, actZoomIn, actZoomOut, actRotate})
        connect(a, &QAction::triggered, this, [this] { updateViewState(); });
    // The filter watches img1's resizes, where a fitted zoom changes without any action.
    ui->img1->installEventFilter(this);
    // The window's layout holds the layout control; the tool bar goes above it.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tbView);
    // The form's frame is taken out of the dialog's layout and put under the tool bar; the cast
    // relies on the form giving the dialog a box layout.
    layout()->removeWidget(ui->frmDocShow);
    column->addWidget(ui->frmDocShow);
    static_cast<QBoxLayout *>(layout())->addLayout(column);
}

void TfrmDocShow::pageOnViewChanged()
{
    const Dataset &scan = *m_ctx.dmMain->qryADOScan;
    // The page id is 0 when the dataset is closed or empty; moving from id 12 to id 15 resets the
    // turn, while a reset that keeps id 12 keeps it.
    const int page = scan.isOpen() && scan.recordCount() > 0 ? scan.field(QStringLiteral("id")).toInt() : 0;
    if (page != m_pageOnView) {
        m_pageOnView = page;
        ui->img1->setViewRotation(0);
    }
    updateViewState();
}

void TfrmDocShow::updateViewState()
{
    // Signals from the dataset and img1 can arrive before createView sets the label.
    if (!lblViewState)
        return;   // still being built
    const Dataset &scan = *m_ctx.dmMain->qryADOScan;
    QStringList parts;
    if (scan.isOpen() && scan.recordCount() > 0)
        parts << QStringLiteral("Стр. %1 из %2").arg(pageLabelText(scan)).arg(scan.recordCount());
    // The zoom is null before createView, and a scale of 0 leaves the percentage out; a scale of
    // 0.75 gives "75 %".
    if (const double scale = zoom ? zoom->scale() : 0; scale > 0)
        parts << QStringLiteral("%1 %").arg(qRound(scale * 100));
    lblViewState->setText(parts.join(QStringLiteral("   ")));
}

bool TfrmDocShow::eventFilter(QObject *watched, QEvent *event)
{
    // Fitted to the window, the zoom follows the window's size.
    if (watched == ui->img1 && event->type() == QEvent::Resize)
        updateViewState();
    // The event passes on to the base class, so img1 still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void TfrmDocShow::updateCommands()
{
    // Copy and Print need the decoded picture; Save needs only the stored bytes.
    ui->pmiCopy->setEnabled(!ui->img1->image().isNull());
    ui->pmiSave->setEnabled(!ui->img1->bytes().isEmpty());
    pmiPrint->setEnabled(!ui->img1->image().isNull());
}

TfrmDocShow::~TfrmDocShow()
{
    delete ui;
}

void TfrmDocShow::pmiPrintClick()
{
    // Nothing is printed without stored bytes, before any printer dialog opens.
    if (ui->img1->bytes().isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    // A sheet of the page's orientation as it is shown, turned or not.
    const QSize shown = ui->img1->image().size();
    // A page turned once from 2480x3508 shows as 3508x2480, so a landscape sheet is chosen.
    printer.setPageOrientation(shown.width() > shown.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!m_ctx.dialogs->choosePrinter(printer))
        return;
    // Decoded at the printer's resolution for the page, within the memory budget.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    PictureRequest request;
    request.target = page.size();
    // The print carries the same quarter turns as the view, the only place the turn leaves the
    // viewer.
    request.quarterTurns = ui->img1->viewRotation();
    request.budgetBytes = PictureLimits::fullResolutionBudgetBytes;
    // The wait cursor lasts while the picture is decoded and drawn.
    const WaitCursorGuard waiting({this});
    const DecodedPicture picture = decodeWhileResponsive(ui->img1->bytes(), request);
    if (!picture.ok()) {
        m_ctx.dialogs->error(pictureFailureText(picture.reason));
        return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_ctx.dialogs->error(QStringLiteral("Не удаётся начать печать."));
        return;
    }
    const QRect area(QPoint(0, 0), page.size());
    // Scaled to fit keeping its proportions: a 1000x2000 picture in a 4800x6600 area becomes
    // 3300x6600, and centring puts its left edge at 750.
    QRect target(QPoint(0, 0), picture.image.size().scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture.image);
    // Ending the painter finishes the page and sends the job.
    painter.end();
}
