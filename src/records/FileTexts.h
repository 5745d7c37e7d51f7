#pragma once

#include <QString>

// Texts from the store that leave the program in files other programs read.

// A spreadsheet takes a text starting with one of = + @ (or a tab, a carriage
// return, or a minus not starting a number) for a formula; a value from the
// store must never run as one.
bool looksLikeFormula(const QString &text);

// A CSV field between ';': quoted, its quotes doubled, when it holds a ';',
// a quote or a line break.
QString csvQuoted(QString text);

// A text from the store as a CSV field: a would-be formula gets a leading
// apostrophe (shown as text, never run), then quoted where it must be.
QString csvTextField(QString text);

// A file name without the characters file systems refuse.
QString safeFileName(const QString &name);
