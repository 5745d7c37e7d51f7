/*
 * Shows messages, file and printer choices, print previews and the login dialog in two forms.
 * QtDialogService opens modal Qt dialogs over the active window, while UnattendedDialogService
 * writes to the Qt log and answers at once as if confirmed or cancelled. The DialogService base
 * supplies defaults: no printer, no login, fileWritten through information, and openPictures built
 * from openPicture. Warnings and errors go to EventLog in both forms, while information does not.
 */
#include "DialogService.h"

#include "widgets/PrintPreview.h"
#include "widgets/PictureFileDialog.h"
#include "data/EventLog.h"
#include "widgets/LoginDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QWidget>

#include <memory>

QString applicationTitle()
{
    return QStringLiteral("Tessivar");
}

// With no active window this returns null and the box opens as its own top-level window.
QWidget *QtDialogService::parentWindow()
{
    // Modal windows first: a box raised during start-up belongs over the start-up bar.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

DialogService::Answer QtDialogService::warning(const QString &text, Buttons buttons)
{
    EventLog::write(QStringLiteral("Предупреждение: ") + text);
    // Ok is always present; Cancel is added only for OkCancel.
    const QMessageBox::StandardButtons set = buttons == Buttons::OkCancel
        ? QMessageBox::Ok | QMessageBox::Cancel
        : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, set, parentWindow());
    box.setDefaultButton(QMessageBox::Ok);
    if (buttons == Buttons::OkCancel) {
        box.setEscapeButton(QMessageBox::Cancel);
        // The program speaks Russian whether or not Qt's own translation is installed.
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    }
    // Anything but Ok, including Escape on an OkCancel box, counts as Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtDialogService::error(const QString &text)
{
    EventLog::write(QStringLiteral("Ошибка: ") + text);
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

void QtDialogService::information(const QString &text)
{
    QMessageBox box(QMessageBox::Information, applicationTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

QString QtDialogService::openPicture(const QString &filter)
{
    return PictureFileDialog::choose(parentWindow(), filter);
}

bool DialogService::choosePrinter(QPrinter &)
{
    return false;
}

std::optional<LoginAnswer> DialogService::askLogin(const LoginRequest &)
{
    return std::nullopt;
}

std::optional<LoginAnswer> QtDialogService::askLogin(const LoginRequest &request)
{
    LoginDialog dialog(request, parentWindow());
    dialog.setWindowTitle(applicationTitle() + QStringLiteral(" — вход на сервер"));
    // Closing or cancelling gives no answer, the same as the base class.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}

void DialogService::fileWritten(const QString &text, const QString &path)
{
    // The path goes on its own line, with the platform's separators.
    information(text + u'\n' + QDir::toNativeSeparators(path));
}

void QtDialogService::fileWritten(const QString &text, const QString &path)
{
    QMessageBox box(QMessageBox::Information, applicationTitle(), text + u'\n' + QDir::toNativeSeparators(path),
                    QMessageBox::Ok, parentWindow());
    QPushButton *folder = box.addButton(QStringLiteral("Открыть папку"), QMessageBox::ActionRole);
    folder->setObjectName(QStringLiteral("btnOpenFolder"));
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The file's folder opens in the system's file manager only after the box has closed, and only
    // if that button closed it.
    if (box.clickedButton() == folder)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool QtDialogService::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, parentWindow());
    return dialog.exec() == QDialog::Accepted;
}

QString QtDialogService::openFile(const QString &filter)
{
    // Cancelling gives an empty string.
    return QFileDialog::getOpenFileName(parentWindow(), QString(), QString(), filter);
}

QStringList DialogService::openPictures(const QString &filter)
{
    const QString path = openPicture(filter);
    // Cancelling gives an empty list rather than one empty path.
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList QtDialogService::openPictures(const QString &filter)
{
    return PictureFileDialog::chooseSeveral(parentWindow(), filter);
}

QString QtDialogService::saveFile(const QString &filter, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(parentWindow(), QString(), suggestedName, filter);
}

void QtDialogService::printPreview(const QString &title, const std::function<void(QPrinter *)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    // The preview is deleted when this returns, while the printer still exists.
    const std::unique_ptr<QPrintPreviewDialog> preview = makePrintPreview(&printer, title, paint, parentWindow());
    preview->exec();
}

// Always Ok, so a question put in this mode goes ahead as if confirmed.
DialogService::Answer UnattendedDialogService::warning(const QString &text, Buttons)
{
    EventLog::write(QStringLiteral("Предупреждение: ") + text);
    qWarning().noquote() << "warning:" << text;
    return Answer::Ok;
}

void UnattendedDialogService::error(const QString &text)
{
    EventLog::write(QStringLiteral("Ошибка: ") + text);
    qWarning().noquote() << "error:" << text;
}

void UnattendedDialogService::information(const QString &text)
{
    qInfo().noquote() << "information:" << text;
}

// Empty results stand for a cancelled choice.
QString UnattendedDialogService::openPicture(const QString &)
{
    return {};
}

QString UnattendedDialogService::openFile(const QString &)
{
    return {};
}

QString UnattendedDialogService::saveFile(const QString &, const QString &)
{
    return {};
}

// The paint callback is never called; only the title is logged.
void UnattendedDialogService::printPreview(const QString &title, const std::function<void(QPrinter *)> &)
{
    qInfo().noquote() << "print preview:" << title;
}

std::optional<LoginAnswer> UnattendedDialogService::askLogin(const LoginRequest &request)
{
    // Nobody can type a password here: the start ends as if cancelled, and says why.
    const QString text = QStringLiteral("Для входа на сервер %1 нужен пароль пользователя %2, а окно входа в этом режиме "
                                        "не показывается.%3")
                             .arg(request.where, request.login,
                                  request.reason.isEmpty() ? QString() : QStringLiteral(" ") + request.reason);
    EventLog::write(QStringLiteral("Ошибка: ") + text);
    qWarning().noquote() << "error:" << text;
    // No answer makes the caller end the start as if the login was cancelled.
    return std::nullopt;
}
