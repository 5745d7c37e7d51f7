#pragma once

#include <QString>

// Text fields of the CSV files this office opens in a spreadsheet (lists, the
// audit trail): ';' between fields, so a field holding ';', '"' or a line end
// is quoted.

// A text a spreadsheet would run as a formula: one starting with '=', '+',
// '@', a tab or a carriage return, or '-' when it is not a number.
bool looksLikeFormula(const QString &text);

// The field quoted where it must be.
QString csvQuoted(QString text);

// A text from the store as a field: a would-be formula gets a leading
// apostrophe (shown as text, never run), then quoted where it must be.
QString csvTextField(QString text);
