/*
 * Builds the modeless page viewer window. It sets up the generated form, keeps pointers to its
 * controls, binds the full-size picture to the scan data source, and wires a context menu with
 * Copy and Save and the click handlers. Each handler, including FormCreate at the end, is called
 * through runHandler.
 */
#include "frmDocView.h"
#include "ui_frmDocView.h"

#include "app/AppWindows.h"
#include "app/ErrorHandler.h"
#include "data/DataModuleMain.h"
#include "widgets/DbImage.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>

TfrmDocShow::TfrmDocShow(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TfrmDocShow)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    frmDocShow = ui->frmDocShow;
    ScrollBox1 = ui->ScrollBox1;
    img1 = ui->img1;
    pmiCopy = ui->pmiCopy;
    pmiSave = ui->pmiSave;
    resize(657, 868);

    // The whole page, decoded at full size, sharing the small picture's data.
    img1->setReducedDecoding(false);
    img1->setDataSource(ctx.dmMain->dsScan, QStringLiteral("DocScan"));

    pmImage = new QMenu(this);
    pmImage->setObjectName(QStringLiteral("pmImage"));
    pmImage->addAction(pmiCopy);
    pmImage->addAction(pmiSave);
    // Nothing to copy or save while the picture is empty.
    connect(pmImage, &QMenu::aboutToShow, this, [this] {
        const bool shown = !img1->image().isNull();
        pmiCopy->setEnabled(shown);
        pmiSave->setEnabled(shown);
    });
    // A custom policy makes the widget emit customContextMenuRequested with a position in its own
    // coordinates, which is mapped to the screen for the popup.
    img1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(img1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmImage->popup(img1->mapToGlobal(pos)); });

    connect(img1, &DbImage::clicked, this, [this] { runHandler([this] { img1Click(); }); });
    connect(pmiCopy, &QAction::triggered, this, [this] { runHandler([this] { pmiCopyClick(); }); });
    connect(pmiSave, &QAction::triggered, this, [this] { runHandler([this] { pmiSaveClick(); }); });

    // Runs last, so that every pointer and connection above already exists.
    runHandler([this] { FormCreate(); });
}

TfrmDocShow::~TfrmDocShow()
{
    // Only ui is deleted here; pmImage and the form's widgets have this dialog as their parent.
    delete ui;
}
