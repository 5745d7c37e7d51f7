#pragma once

#include "data/DbError.h"

#include <QString>

class DialogService;
#include <exception>
#include <utility>

// The application's default error handler: shows the text in an error box
// through the program's dialog service; the program goes on.
void showDefaultError(const QString &text);
// Where showDefaultError shows its text: the running program's dialog service,
// set while the program runs (nullptr: the text goes to the log stream).
void setDefaultErrorDialogs(DialogService *dialogs);

// The text a caught exception shows: a DbError's own message, else what().
QString errorText(const std::exception &e);

// Every handler is entered through this wrapper, so that no exception crosses
// Qt's event loop.
template<class F>
void runHandler(F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception &e) {
        showDefaultError(errorText(e));
    }
}
