/*
 * Builds the modeless list types dictionary: a read-only grid of priority and name over
 * dsModPolyTypes, with the grid's own insert and delete commands and an add button. Every handler
 * runs through runHandler, and a delete is confirmed first. After a delete the data module
 * requeries tblPolyTypes, so the type box elsewhere stops offering the deleted type.
 */
#include "TfrmPolyTypes.h"
#include "ui_TfrmPolyTypes.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "records/TdmMain.h"
#include "widgets/DbGridView.h"
#include "widgets/Keys.h"
#include "widgets/PopUpMenu.h"
#include "widgets/RightsGate.h"
#include "records/RightsRepository.h"

TfrmPolyTypes::TfrmPolyTypes(AppContext &ctx, QWidget *parent)
    : DictionaryWindow(parent)
    , ui(new Ui::TfrmPolyTypes)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    setFixedSize(312, 310);

    using E = DbColumn::Editor;
    QVector<DbColumn> columns;
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1Type_Importence", QStringLiteral("Приоритет"), "Type_Importence", 0, E::Text);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1Type_Name", QStringLiteral("Тип списка"), "Type_Name", 0, E::Text);
    // Routes the grid's own commands through runHandler, the same wrapper the add button's click
    // uses below.
    ui->cxgrdDocTypes1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    ui->cxgrdDocTypes1->setColumns(columns);
    // Cells are not edited in place; inserting and deleting are switched on separately through the
    // row commands.
    ui->cxgrdDocTypes1->setEditingEnabled(false);
    ui->cxgrdDocTypes1->setDataSource(ctx.dmMain->dsModPolyTypes);
    // The grid's own Insert and Ctrl+Delete. After its delete the type box is
    // re-read at once, so a deleted type can no longer be chosen there.
    DbGridView::RowCommands commands;
    commands.inserting = true;
    commands.deleting = true;
    commands.confirmDelete = [this] { return m_ctx.dialogs->confirm(QStringLiteral("Удалить запись?")); };
    commands.afterDelete = [this] { m_ctx.dmMain->tblPolyTypes->requery(); };
    ui->cxgrdDocTypes1->setRowCommands(commands);

    connect(ui->btnAddType, &QPushButton::clicked, this, [this] { runHandler([this] { btnAddTypeClick(); }); });

    setParts(ui->cxgrdDocTypes1, ui->btnAddType, {ui->cxtxtdtImportence, ui->cxtxtdtNewTypes});
}

TfrmPolyTypes::~TfrmPolyTypes()
{
    // ui is created in the constructor and owned only by this form, so it is deleted here.
    delete ui;
}
