#include "Shortcuts.h"

#include "AppWindows.h"
#include "TfrmMain.h"

void setUpShortcuts(AppContext &ctx)
{
    // Each window and room binds its own keys; the main window asks its rooms.
    ctx.frmMain->setUpKeys();
}
