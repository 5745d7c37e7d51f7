/*
 * Sets up the modeless prompt for a page's new number: a fixed size, a label fitted to the gap
 * before the edit, and the buttons and key presses routed through runHandler to the handlers the
 * header declares. setPageNo fills the edit, and FormShow runs when the program itself shows the
 * prompt.
 */
#include "TfrmDocPageModyfi.h"
#include "ui_TfrmDocPageModyfi.h"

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
    // The size is fixed, so the label fitting below is measured against a layout that never
    // changes.
    setFixedSize(258, 112);
    // The label ends where the edit begins.
    fitLabel(ui->cxlbl1, ui->cxtxtdtDocPageNo->x() - ui->cxlbl1->x() - 2);

    connect(ui->btnOk, &QPushButton::clicked, this, [this] { runHandler([this] { btnOkClick(); }); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { runHandler([this] { btnCancelClick(); }); });
    // Each key typed into the number edit reaches cxtxtdtDocPageNoKeyPress as a single character.
    onKeyPress(ui->cxtxtdtDocPageNo, [this](QChar key) { cxtxtdtDocPageNoKeyPress(key); });
}

TfrmDocPageModyfi::~TfrmDocPageModyfi()
{
    delete ui;
}

void TfrmDocPageModyfi::setPageNo(qlonglong pageNo)
{
    ui->cxtxtdtDocPageNo->setText(QString::number(pageNo));
}

void TfrmDocPageModyfi::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring the window; FormShow
    // runs only for shows the program asks for.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
