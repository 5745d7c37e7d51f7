/*
 * Builds the document types dictionary window on DictionaryWindow and reaches every widget through
 * ui. It fixes the window's size and lays out the grid's columns over the main data module's type
 * source. It connects the group selector and the add button to handlers run through runHandler.
 * Every posted edit re-reads tblTypes, so the document list shows the new name. After that it
 * passes the grid, the add button and the new-type field to setParts. The group list is refilled
 * each time the window is shown.
 */
#include "TfrmDocTypes.h"
#include "ui_TfrmDocTypes.h"

#include "widgets/AppContext.h"
#include "widgets/ErrorHandler.h"
#include "records/TdmMain.h"
#include "widgets/DbGridView.h"
#include "widgets/Keys.h"
#include "widgets/PopUpMenu.h"
#include "widgets/RightsGate.h"
#include "records/RightsRepository.h"

#include <QComboBox>
#include <QShowEvent>

TfrmDocTypes::TfrmDocTypes(AppContext &ctx, QWidget *parent)
    : DictionaryWindow(parent)
    , ui(new Ui::TfrmDocTypes)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    // The window's size is fixed and cannot be changed.
    setFixedSize(502, 434);

    using E = DbColumn::Editor;
    QVector<DbColumn> columns;
    // The key columns id, idCategory and t_Importance have no caption and width 0.
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1id", QString(), "id", 0, E::Text, false, false);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1idCategory", QString(), "idCategory", 0, E::Text, false, false);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1t_Importance", QString(), "t_Importance", 0, E::Text, false, false);
    // Only the type's own name is written back; group and category are shown, not edited.
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1GroupName", QStringLiteral("Группа"), "GroupName", 123, E::Text, true);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1CategoryName", QStringLiteral("Категория"), "CategoryName", 200, E::Text, true);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1d_type", QStringLiteral("Тип"), "d_type", 146, E::Text);
    // Handlers the grid runs go through runHandler, like the window's own.
    ui->cxgrdDocTypes1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    ui->cxgrdDocTypes1->setColumns(columns);
    ui->cxgrdDocTypes1->setEditingEnabled(false);
    // The grid shows the main data module's type dataset.
    ui->cxgrdDocTypes1->setDataSource(ctx.dmMain->dsModTypes);

    // A name edited in place reaches the document list's "Тип" column at once.
    TdmMain *dm = ctx.dmMain;
    // The hook stays on the shared dataset for as long as it lives, capturing the data module
    // rather than this window.
    dm->qwrModtypes->setAfterPost([dm](Dataset &) { dm->tblTypes->requery(); });

    connect(ui->cxcbxGroupName, &QComboBox::currentIndexChanged, this,
            [this] { runHandler([this] { cxcbxGroupNamePropertiesChange(); }); });
    connect(ui->btnAddType, &QPushButton::clicked, this, [this] { runHandler([this] { btnAddTypeClick(); }); });

    // Called last, once the grid's columns, data source and signals are in place.
    setParts(ui->cxgrdDocTypes1, ui->btnAddType, {ui->cxtxtdtNewTypes});
}

TfrmDocTypes::~TfrmDocTypes()
{
    delete ui;
}

void TfrmDocTypes::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each time the window goes from hidden to shown; not on restoring from minimised.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
