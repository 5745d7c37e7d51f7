/*
 * Builds the renumbering prompt from its form: the form's widgets are copied into the public
 * pointers that the handlers use, and the size is fixed. Clicks go to the handlers through
 * runHandler, and Enter in the number box goes to the same OK handler. FormShow runs when the
 * program itself shows the window.
 */
#include "DocPageModyfi.h"
#include "ui_DocPageModyfi.h"

#include "widgets/ErrorHandler.h"
#include "widgets/EventHooks.h"
#include "widgets/FormFit.h"

#include <QShowEvent>

TfrmDocPageModyfi::TfrmDocPageModyfi(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(new Ui::TfrmDocPageModyfi)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    grp1 = ui->grp1;
    cxlbl1 = ui->cxlbl1;
    cxtxtdtDocPageNo = ui->cxtxtdtDocPageNo;
    btnOk = ui->btnOk;
    btnCancel = ui->btnCancel;
    setFixedSize(258, 112);
    // The label ends where the edit begins.
    fitLabel(cxlbl1, cxtxtdtDocPageNo->x() - cxlbl1->x() - 2);

    connect(btnOk, &QPushButton::clicked, this, [this] { runHandler([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { runHandler([this] { btnCancelClick(); }); });
    onKeyPress(cxtxtdtDocPageNo, [this](QChar key) { cxtxtdtDocPageNoKeyPress(key); });
}

TfrmDocPageModyfi::~TfrmDocPageModyfi()
{
    delete ui;
}

void TfrmDocPageModyfi::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only
    // shows that the program asks for run FormShow.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
