/*
 * Sets up the hidden add-page dialog: its size is fixed to the form's, and OK clicks reach
 * btnOkClick through runHandler.
 */
#include "TfrmPageNo.h"
#include "ui_TfrmPageNo.h"

#include "widgets/ErrorHandler.h"

TfrmPageNo::TfrmPageNo(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TfrmPageNo)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    setFixedSize(size());
    connect(ui->btnOk, &QPushButton::clicked, this, [this] { runHandler([this] { btnOkClick(); }); });
}

TfrmPageNo::~TfrmPageNo()
{
    delete ui;
}
