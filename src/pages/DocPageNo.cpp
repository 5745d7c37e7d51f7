/*
 * Builds the hidden page window from its form, fixes it at its designed size and routes the OK
 * click through runHandler to btnOkClick.
 */
#include "DocPageNo.h"
#include "ui_DocPageNo.h"

#include "widgets/ErrorHandler.h"

TfrmPageNo::TfrmPageNo(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TfrmPageNo)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    cxtxtdtDocPageNo = ui->cxtxtdtDocPageNo;
    btnOk = ui->btnOk;
    setFixedSize(size());
    connect(btnOk, &QPushButton::clicked, this, [this] { runHandler([this] { btnOkClick(); }); });
}

TfrmPageNo::~TfrmPageNo()
{
    delete ui;
}
