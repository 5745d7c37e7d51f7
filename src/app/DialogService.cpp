/*
 * Two ways to put questions and messages to the user behind DialogService. QtDialogService opens
 * modal Qt boxes and file or print dialogs over the window parentWindow picks.
 * UnattendedDialogService only logs through qWarning or qInfo and answers as if the user accepted
 * or chose nothing. The base class builds a one-file openPictures on openPicture and declines
 * printing.
 */
#include "DialogService.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QWidget>

QString applicationTitle()
{
    // Used as the caption of every box here.
    return QStringLiteral("Tessivar");
}

QWidget *QtDialogService::parentWindow()
{
    // Modal windows first: a box raised during start-up belongs over the start-up bar.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // Can be nullptr when no window of the program is active; the box then has no parent.
    return QApplication::activeWindow();
}

DialogService::Answer QtDialogService::warning(const QString &text, Buttons buttons)
{
    // Any value other than OkCancel gives an Ok-only box.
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
    // Cancel, Escape or closing the box all give Answer::Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtDialogService::error(const QString &text)
{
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
    return QFileDialog::getOpenFileName(parentWindow(), QString(), QString(), filter);
}

QStringList DialogService::openPictures(const QString &filter)
{
    const QString path = openPicture(filter);
    // A cancelled dialog returns an empty path, which becomes an empty list rather than a list
    // holding "".
    return path.isEmpty() ? QStringList() : QStringList{path};
}

bool DialogService::choosePrinter(QPrinter &)
{
    // Without a print dialog, printing is declined.
    return false;
}

QStringList QtDialogService::openPictures(const QString &filter)
{
    return QFileDialog::getOpenFileNames(parentWindow(), QString(), QString(), filter);
}

bool QtDialogService::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, parentWindow());
    return dialog.exec() == QDialog::Accepted;
}

QString QtDialogService::saveFile(const QString &filter, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(parentWindow(), QString(), suggestedName, filter);
}

DialogService::Answer UnattendedDialogService::warning(const QString &text, Buttons)
{
    qWarning().noquote() << "warning:" << text;
    // Always Ok, so confirmations go ahead with no one at the screen.
    return Answer::Ok;
}

void UnattendedDialogService::error(const QString &text)
{
    qWarning().noquote() << "error:" << text;
}

void UnattendedDialogService::information(const QString &text)
{
    qInfo().noquote() << "information:" << text;
}

QString UnattendedDialogService::openPicture(const QString &)
{
    // The same empty result a cancelled dialog gives.
    return {};
}

QString UnattendedDialogService::saveFile(const QString &, const QString &)
{
    return {};
}
