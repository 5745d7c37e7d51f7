#pragma once

#include <QStringList>
#include <QTextStream>

class Connection;

// kelvra-admin export-archive DIR: every document as a folder of its pages,
// exactly as stored, and a document.json, with index.csv over them; built
// under a temporary name and renamed when whole.
int runExportArchive(Connection &main, const QStringList &args, QTextStream &out, QTextStream &err);

// kelvra-admin import-archive DIR: such an archive into a store without
// documents, checked whole before anything is written, one transaction per
// document.
int runImportArchive(Connection &main, const QStringList &args, QTextStream &out, QTextStream &err);
