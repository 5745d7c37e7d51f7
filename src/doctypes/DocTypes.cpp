/*
 * Builds the document types dictionary window. It copies the designer's widgets into public member
 * pointers, fixes the window's size, and lays out the grid's columns over the main data module's
 * type source. It then connects the group selector and the add button to handlers, each run
 * through runHandler. Every posted edit of a type re-reads tblTypes. The group list is filled each
 * time the window is shown, and the category list follows whenever the group changes.
 */
#include "DocTypes.h"
#include "ui_DocTypes.h"

#include "widgets/AppContext.h"
#include "widgets/ErrorHandler.h"
#include "records/DataModuleMain.h"
#include "widgets/DbGridView.h"

#include <QComboBox>
#include <QShowEvent>

TfrmDocTypes::TfrmDocTypes(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TfrmDocTypes)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    // Public pointers to the designer's widgets, so that code outside the window can reach them.
    grp1 = ui->grp1;
    grp2 = ui->grp2;
    lbl3 = ui->lbl3;
    cxcbxGroupName = ui->cxcbxGroupName;
    lbl2 = ui->lbl2;
    cxcbxCategoryName = ui->cxcbxCategoryName;
    lbl1 = ui->lbl1;
    cxtxtdtNewTypes = ui->cxtxtdtNewTypes;
    btnAddType = ui->btnAddType;
    cxgrdDocTypes1 = ui->cxgrdDocTypes1;
    // Both names point to the same grid widget.
    cxgrdbtblvwGrid1DBTableView1 = cxgrdDocTypes1;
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
    cxgrdDocTypes1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    cxgrdDocTypes1->setColumns(columns);
    cxgrdDocTypes1->setEditingEnabled(false);
    // The grid shows the main data module's type dataset; its rows come from there.
    cxgrdDocTypes1->setDataSource(ctx.dmMain->dsModTypes);

    // A name edited in place reaches the document list's "Тип" column at once.
    TdmMain *dm = ctx.dmMain;
    // The hook stays on the shared dataset for as long as it lives, capturing the data module
    // rather than this window.
    dm->qwrModtypes->setAfterPost([dm](Dataset &) { dm->tblTypes->requery(); });

    connect(cxcbxGroupName, &QComboBox::currentIndexChanged, this,
            [this] { runHandler([this] { cxcbxGroupNamePropertiesChange(); }); });
    connect(btnAddType, &QPushButton::clicked, this, [this] { runHandler([this] { btnAddTypeClick(); }); });
}

TfrmDocTypes::~TfrmDocTypes()
{
    delete ui;
}

void TfrmDocTypes::showEvent(QShowEvent *event)
{
    // The base handler runs first, then the group list is filled.
    QDialog::showEvent(event);
    // Each time the window goes from hidden to shown; not on restoring from minimised.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
