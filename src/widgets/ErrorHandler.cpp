#include "ErrorHandler.h"

#include "AppContext.h"
#include "DialogService.h"

#include <QDebug>

QString errorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return db->message();
    return QString::fromLocal8Bit(e.what());
}

void showDefaultError(const QString &text)
{
    if (AppContext *ctx = appContext(); ctx && ctx->dialogs) {
        ctx->dialogs->error(text);
        return;
    }
    qWarning().noquote() << text;
}
