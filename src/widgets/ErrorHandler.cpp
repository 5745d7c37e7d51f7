/*
 * Turns caught exceptions into display text and sends error text to the registered dialog service,
 * or to qWarning while none is set.
 */
#include "ErrorHandler.h"

#include "DialogService.h"

#include <QDebug>

QString errorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return db->message();
    return QString::fromLocal8Bit(e.what());
}

namespace {
DialogService *g_errorDialogs = nullptr;
}

void setDefaultErrorDialogs(DialogService *dialogs) { g_errorDialogs = dialogs; }

void showDefaultError(const QString &text)
{
    if (g_errorDialogs) {
        g_errorDialogs->error(text);
        return;
    }
    qWarning().noquote() << text;
}
