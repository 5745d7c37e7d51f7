#pragma once

#include "login/LoginTypes.h"

#include <QString>
#include <functional>
#include <optional>
#include <QStringList>

class QPrinter;

class QPrinter;
class QWidget;

// Every message box and file dialog of the program goes through this service,
// so that tests can replace it with a scripted one.
class DialogService {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~DialogService() = default;

    // Warning icon; the answer is Ok or Cancel.
    virtual Answer warning(const QString &text, Buttons buttons = Buttons::Ok) = 0;
    // Error icon, button OK.
    virtual void error(const QString &text) = 0;
    // Information icon, button OK.
    virtual void information(const QString &text) = 0;
    // Open-file dialog for a picture; the chosen path, or empty when cancelled.
    // The filter uses Qt's form: "Name (*.ext);;Name (*.ext)".
    virtual QString openPicture(const QString &filter) = 0;
    // Open-file dialog for any file; the chosen path, or empty when cancelled.
    virtual QString openFile(const QString &filter) = 0;
    // The same dialog choosing several files; empty when cancelled.
    virtual QStringList openPictures(const QString &filter);
    // Save-file dialog; the chosen path, or empty when cancelled.
    virtual QString saveFile(const QString &filter, const QString &suggestedName) = 0;
    // Print preview of what paint draws, titled; printing from it is the user's choice.
    virtual void printPreview(const QString &title, const std::function<void(QPrinter *)> &paint) = 0;
    // Print dialog that sets up the printer; false when cancelled. None by default.
    virtual bool choosePrinter(QPrinter &printer);
    // Tells where a written file went (the text then the path), with a button
    // «Открыть папку» that shows its folder in the file manager.
    virtual void fileWritten(const QString &text, const QString &path);
    // The login window of a server; nullopt when cancelled. None by default.
    virtual std::optional<LoginAnswer> askLogin(const LoginRequest &request);

    // A deletion question: a warning with OK and Cancel; only OK proceeds.
    bool confirm(const QString &text) { return warning(text, Buttons::OkCancel) == Answer::Ok; }
};

// The real dialogs: QMessageBox and QFileDialog, titled with the application's title.
class QtDialogService : public DialogService {
public:
    Answer warning(const QString &text, Buttons buttons = Buttons::Ok) override;
    void error(const QString &text) override;
    void information(const QString &text) override;
    QString openPicture(const QString &filter) override;
    QString openFile(const QString &filter) override;
    QStringList openPictures(const QString &filter) override;
    QString saveFile(const QString &filter, const QString &suggestedName) override;
    void printPreview(const QString &title, const std::function<void(QPrinter *)> &paint) override;
    bool choosePrinter(QPrinter &printer) override;
    void fileWritten(const QString &text, const QString &path) override;
    std::optional<LoginAnswer> askLogin(const LoginRequest &request) override;

private:
    static QWidget *parentWindow();
};

// The title the program shows for itself outside its main window's caption.
QString applicationTitle();

// For runs nobody watches (screenshots): writes every message to the log and
// answers OK, or no file, without waiting.
class UnattendedDialogService : public DialogService {
public:
    Answer warning(const QString &text, Buttons buttons = Buttons::Ok) override;
    void error(const QString &text) override;
    void information(const QString &text) override;
    QString openPicture(const QString &filter) override;
    QString openFile(const QString &filter) override;
    QString saveFile(const QString &filter, const QString &suggestedName) override;
    void printPreview(const QString &title, const std::function<void(QPrinter *)> &paint) override;
    std::optional<LoginAnswer> askLogin(const LoginRequest &request) override;
};
