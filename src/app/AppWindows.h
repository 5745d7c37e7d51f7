#pragma once

#include "widgets/AppContext.h"

#include <memory>

struct ProgramOptions {
    ConnectionSettings settings;
    DialogService *dialogs = nullptr;   // not owned; nullptr: the real message boxes
    std::function<void()> quit;         // empty: QCoreApplication::quit
    bool recognizeNewPages = false;     // the background text recognition of new pages
    std::optional<RunningProgram> runningProgram;   // empty: this process
    ScriptLauncher launchUpdate;                     // empty: the real update script
};

// Owns the instances; destroys the windows in reverse order of creation, then dmMain.
class Program {
public:
    explicit Program(const ProgramOptions &options);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    AppContext &context() { return m_ctx; }

private:
    // «Сервер заменён резервным: …» once through the dialogs, after a session moved to a standby.
    void tellServerReplaced();
    AppContext m_ctx;
    std::unique_ptr<DialogService> m_ownDialogs;
};

// Creates dmMain and the six windows in their fixed order. Nothing touches the
// database here; that starts when frmMain is first shown.
std::unique_ptr<Program> createProgram(const ProgramOptions &options);
