/*
 * Ends the application through the replaceable quit hook, otherwise through Qt's own quit.
 */
#include "AppContext.h"

#include <QCoreApplication>

void AppContext::requestQuit() const
{
    if (quit)
        quit();
    else
        QCoreApplication::quit();
}
