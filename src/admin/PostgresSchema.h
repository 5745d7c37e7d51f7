#pragma once

#include "data/ConnectionSettings.h"

#include <QString>

// Creates the program's schemas (kelvra, quorin, production) in the PostgreSQL
// database the settings name. Returns what was done, in Russian. Throws DbError,
// having changed nothing, when the database cannot be reached or already holds
// something else: another program's tables, or a schema of ours with other tables.
QString createPostgresSchema(const ConnectionSettings &settings);
