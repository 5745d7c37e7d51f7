// The main window's menu «Справочник» and the pop-up menus of the two
// dictionary windows' grids, which belong to the main window.
#include "TfrmMain.h"
#include "ui_TfrmMain.h"

#include "doctypes/TfrmDocTypes.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "recyclebin/RecycleBinWindow.h"
#include "session/Session.h"
#include "records/TdmMain.h"
#include "widgets/AppContext.h"
#include "widgets/DbGridView.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"

#include <QAction>

// ---- Document types ------------------------------------------------------------------------------

void TfrmMain::dxbrbtnDocTypesClick()
{
    TfrmDocTypes *window = ctx().frmDocTypes;
    // Modeless; a window already open is only brought to the front.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void TfrmMain::dxbrbtnEditTypesClick()
{
    ctx().frmDocTypes->setEditing(ui->dxbrbtnEditTypes->isChecked());
}

void TfrmMain::dxbrbtnDelTypeClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить тип документа?")))
        return;
    TdmMain &d = dm();
    // The requery below would otherwise post an unsaved edit of the deleted type.
    const std::optional<QVariant> key = d.qwrModtypes->keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    d.types->deleteDocumentType(*key);
    d.qwrModtypes->requery();
    d.tblTypes->requery();
}

// ---- Polyclinic list types -----------------------------------------------------------------------

void TfrmMain::dxbrbtnPolyClick()
{
    TfrmPolyTypes *window = ctx().frmPolyTypes;
    if (!window->isVisible()) {
        const QRect over = frameGeometry();
        window->move(over.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TfrmMain::dxbrbtnPolyTypesEditClick()
{
    const bool editing = ui->dxbrbtnPolyTypesEdit->isChecked();
    ctx().frmPolyTypes->setEditing(editing);
    ui->dxbrbtnPolyTypesEdit->setChecked(editing);
}

void TfrmMain::dxbrbtnPolyTypesDelClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить тип списка?")))
        return;
    TdmMain &d = dm();
    // A type added in the grid but not stored yet is only dropped.
    const std::optional<QVariant> key = d.tblModPolyTypes->keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    d.types->deleteListType(*key);
    d.tblModPolyTypes->requery();
    d.tblPolyTypes->requery();
}

// ---- The recycle bin -----------------------------------------------------------------------------

void TfrmMain::dxbrbtnRecycleBinClick()
{
    RecycleBinWindow window(*dm().conADOMain, dialogs(), this);
    window.setObjectName(QStringLiteral("frmRecycleBin"));
    window.setRestoreAllowed(m_ctx.rights.useRecycleBin, m_ctx.rights.refusal());
    Session *session = m_ctx.session;
    // A document back in the store: the list reads again and stands on it.
    connect(&window, &RecycleBinWindow::documentRestored, this, [this, session](int documentId) {
        runHandler([&] {
            session->requestListRefresh(false);
            session->showDocument(documentId);
        });
    });
    // A page back in the document on view: its pages and counter are shown afresh.
    connect(&window, &RecycleBinWindow::pageRestored, this, [this, session](int documentId, int) {
        runHandler([&] {
            if (documentId == session->currentDocument())
                session->requestListRefresh(false);
        });
    });
    window.exec();
}
