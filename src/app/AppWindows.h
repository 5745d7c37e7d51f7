#pragma once

#include "data/ConnectionSettings.h"

#include "update/CheckForUpdate.h"

#include <functional>
#include <optional>
#include <memory>

class TdmMain;
class TfrmMain;
class TfrmDocShow;
class TfrmDocTypes;
class TfrmPageNo;
class TfrmDocPageModyfi;
class TfrmPolyTypes;
class TfrmSelfUpdate;
class TfrmTextSearch;
class PageTextWorker;
class DialogService;

// The program-wide instances. Each exists once from start to end; the
// start-up window only while it is shown.
class Session;

struct AppContext {
    TdmMain *dmMain = nullptr;
    Session *session = nullptr;
    TfrmMain *frmMain = nullptr;
    TfrmDocShow *frmDocShow = nullptr;
    TfrmDocTypes *frmDocTypes = nullptr;
    TfrmPageNo *frmPageNo = nullptr;
    TfrmDocPageModyfi *frmDocPageModyfi = nullptr;
    TfrmPolyTypes *frmPolyTypes = nullptr;
    TfrmSelfUpdate *frmSelfUpdate = nullptr;
    TfrmTextSearch *frmTextSearch = nullptr;
    PageTextWorker *pageTextWorker = nullptr;   // only while new pages are recognised
    DialogService *dialogs = nullptr;

    // Asks the application to end. Replaceable, so that tests can observe it.
    std::function<void()> quit;
    // The program as the update sees it (empty: this process) and the
    // starter of the update script (empty: the real one). Replaceable in tests.
    std::optional<RunningProgram> runningProgram;
    ScriptLauncher launchUpdate;
    void requestQuit() const;
};

// The running program's instances; nullptr before createProgram and after its end.
AppContext *appContext();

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
    AppContext m_ctx;
    std::unique_ptr<DialogService> m_ownDialogs;
};

// Creates dmMain and the six windows in their fixed order. Nothing touches the
// database here; that starts when frmMain is first shown.
std::unique_ptr<Program> createProgram(const ProgramOptions &options);
