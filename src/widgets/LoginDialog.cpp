/*
 * Builds a modal login window from a LoginRequest and hands the typed values back through
 * answer(). The constructor fills the fields from the request and shows the refusal reason only
 * when the request carries one. It also keeps OK disabled while the trimmed login is empty. The
 * caller runs the dialog and reads answer() once it is accepted.
 */
#include "LoginDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const LoginRequest &request, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Вход на сервер"));
    setModal(true);

    // Word wrap lets a long server description break over lines instead of widening the dialog
    // past its minimum width.
    auto *server = new QLabel(QStringLiteral("Сервер: %1").arg(request.where), this);
    server->setObjectName(QStringLiteral("lblServer"));
    server->setWordWrap(true);

    lblReason = new QLabel(request.reason, this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setWordWrap(true);
    // The refusal text can be selected and copied but not edited.
    lblReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReason->setStyleSheet(QStringLiteral("color: #b00000;"));
    // With no reason, as on a first try, the red label is hidden and takes no room in the layout.
    lblReason->setVisible(!request.reason.isEmpty());

    edtLogin = new QLineEdit(request.login, this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    edtLogin->setAccessibleName(QStringLiteral("Пользователь"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setAccessibleName(QStringLiteral("Пароль"));
    chkRemember = new QCheckBox(QStringLiteral("Запомнить"), this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setChecked(request.remember);
    chkRemember->setToolTip(QStringLiteral("Хранить пароль в связке ключей этого компьютера"));

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // Russian whether or not Qt's own translation is installed.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No login, no try.
    auto enableOk = [this] { buttons->button(QDialogButtonBox::Ok)->setEnabled(!edtLogin->text().trimmed().isEmpty()); };
    connect(edtLogin, &QLineEdit::textChanged, this, enableOk);
    // This runs once at construction, so OK starts disabled when the request's login is empty or
    // only spaces; textChanged covers every later edit.
    enableOk();

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Пользователь:"), edtLogin);
    form->addRow(QStringLiteral("Пароль:"), edtPassword);
    form->addRow(QString(), chkRemember);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(lblReason);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    // A known login goes straight to the password.
    if (request.login.isEmpty())
        edtLogin->setFocus();
    else
        edtPassword->setFocus();
}

LoginAnswer LoginDialog::answer() const
{
    // The login is trimmed, the same test that enabled OK, so " ivanov " comes back as "ivanov";
    // the password is returned exactly as typed, leading and trailing spaces included.
    return {edtLogin->text().trimmed(), edtPassword->text(), chkRemember->isChecked()};
}
