#include "AppContext.h"

#include <QCoreApplication>

namespace {
AppContext *g_context = nullptr;
}

AppContext *appContext()
{
    return g_context;
}

void setAppContext(AppContext *context)
{
    g_context = context;
}

void AppContext::requestQuit() const
{
    if (quit)
        quit();
    else
        QCoreApplication::quit();
}
