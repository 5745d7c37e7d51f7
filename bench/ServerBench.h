#pragma once

#include <QString>
#include <QTextStream>

// `kelvra-bench --postgresql FILE`: the list requery and a polyclinic addition on
// the PostgreSQL server the settings file names, next to the embedded store.
int benchServer(const QString &iniPath, QTextStream &out);
