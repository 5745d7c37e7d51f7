/*
 * Builds the list types dictionary window and copies its form widgets into public members. It then
 * binds a read-only two-column grid to the data module's dsModPolyTypes source. The grid's own
 * insert and delete commands are switched on, with a confirmation asked before a delete. The add
 * button runs btnAddTypeClick through runHandler, so a failing addition is reported rather than
 * lost.
 */
#include "PolyTypes.h"
#include "ui_PolyTypes.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "records/DataModuleMain.h"
#include "widgets/DbGridView.h"

TfrmPolyTypes::TfrmPolyTypes(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TfrmPolyTypes)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    grp1 = ui->grp1;
    grp2 = ui->grp2;
    lbl2 = ui->lbl2;
    cxtxtdtImportence = ui->cxtxtdtImportence;
    lbl1 = ui->lbl1;
    cxtxtdtNewTypes = ui->cxtxtdtNewTypes;
    btnAddType = ui->btnAddType;
    cxgrdDocTypes1 = ui->cxgrdDocTypes1;
    // The grid acts as its own table view, so both members point at one widget.
    cxgrdbtblvwGrid1DBTableView1 = cxgrdDocTypes1;
    setFixedSize(312, 310);

    using E = DbColumn::Editor;
    QVector<DbColumn> columns;
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1Type_Importence", QStringLiteral("Приоритет"), "Type_Importence", 0, E::Text);
    columns << DbColumn::make("cxgrdbtblvwGrid1DBTableView1Type_Name", QStringLiteral("Тип списка"), "Type_Name", 0, E::Text);
    // Posts and row moves inside the grid go through runHandler, so a refused save is shown to the
    // user.
    cxgrdDocTypes1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    cxgrdDocTypes1->setColumns(columns);
    // Cell editing starts off; the grid's insert and delete row commands are set separately below.
    cxgrdDocTypes1->setEditingEnabled(false);
    cxgrdDocTypes1->setDataSource(ctx.dmMain->dsModPolyTypes);
    // The grid's own Insert and Ctrl+Delete. After its delete the type box is
    // re-read at once, so a deleted type can no longer be chosen there.
    DbGridView::RowCommands commands;
    commands.inserting = true;
    commands.deleting = true;
    commands.confirmDelete = [this] { return m_ctx.dialogs->confirm(QStringLiteral("Удалить запись?")); };
    commands.afterDelete = [this] { m_ctx.dmMain->tblPolyTypes->requery(); };
    cxgrdDocTypes1->setRowCommands(commands);

    connect(btnAddType, &QPushButton::clicked, this, [this] { runHandler([this] { btnAddTypeClick(); }); });
}

TfrmPolyTypes::~TfrmPolyTypes()
{
    // ui was created with new in the constructor and is freed here, after Qt has already set up
    // the widgets it described.
    delete ui;
}
