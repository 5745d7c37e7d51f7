#pragma once

#include <QStringList>
#include <QTextStream>

// `kelvra-bench text [--store DIR] [--documents N]`: recognising a 300-dpi A4
// page against the tesseract command line, and a text search over an
// office-sized store against the same statement in a bare query.
int benchTextSearch(const QStringList &args, QTextStream &out);
