#pragma once

#include "data/ConnectionSettings.h"
#include "records/RightsRepository.h"
#include "update/CheckForUpdate.h"

#include <functional>
#include <optional>

class QWidget;
class TdmMain;
class TfrmMain;
class OrdersPanel;
class PagesPanel;
class PolyclinicPanel;
class TfrmDocShow;
class TfrmDocTypes;
class TfrmPageNo;
class TfrmDocPageModyfi;
class TfrmPolyTypes;
class TfrmSelfUpdate;
class TextSearchWindow;
class PageTextWorker;
class DialogService;

// The program-wide instances. Each exists once from start to end; the
// start-up window only while it is shown.
class Session;

struct AppContext {
    TdmMain *dmMain = nullptr;
    Session *session = nullptr;
    TfrmMain *frmMain = nullptr;
    QWidget *mainWindow = nullptr;   // frmMain, for the windows that only need a parent
    // The rooms of the main window's tabs, each its own feature.
    OrdersPanel *ordersPanel = nullptr;
    PagesPanel *pagesPanel = nullptr;
    PolyclinicPanel *polyclinicPanel = nullptr;
    TfrmDocShow *frmDocShow = nullptr;
    TfrmDocTypes *frmDocTypes = nullptr;
    TfrmPageNo *frmPageNo = nullptr;
    TfrmDocPageModyfi *frmDocPageModyfi = nullptr;
    TfrmPolyTypes *frmPolyTypes = nullptr;
    TfrmSelfUpdate *frmSelfUpdate = nullptr;
    TextSearchWindow *frmTextSearch = nullptr;
    PageTextWorker *pageTextWorker = nullptr;   // only while new pages are recognised
    DialogService *dialogs = nullptr;
    // What the connected login may do, read once the start-up has connected.
    Rights rights;

    // Asks the application to end. Replaceable, so that tests can observe it.
    std::function<void()> quit;
    // The program as the update sees it (empty: this process) and the
    // starter of the update script (empty: the real one). Replaceable in tests.
    std::optional<RunningProgram> runningProgram;
    ScriptLauncher launchUpdate;
    void requestQuit() const;
};
