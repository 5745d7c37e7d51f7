#pragma once

#include "login/LoginTypes.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The login window of a server: login, password, «Запомнить», OK and «Отмена»,
// with the server's reason above them when it refused the last try.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(const LoginRequest &request, QWidget *parent = nullptr);

    LoginAnswer answer() const;

    QLineEdit *edtLogin;
    QLineEdit *edtPassword;
    QCheckBox *chkRemember;
    QLabel *lblReason;
    QDialogButtonBox *buttons;
};
