// A loadable SQLite extension with the store's text collation, so that the
// sqlite3 shell can run the program's own statements on an embedded store:
//   sqlite3 -cmd ".load build/lib/libkelvra_collation" ...
#include "data/SqlDialect.h"
#include "data/TextCollation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

extern "C" {

#if defined(_WIN32)
__declspec(dllexport)
#endif
int sqlite3_kelvracollation_init(sqlite3 *db, char **, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    const QByteArray name = SqlDialect::textCollation().toLatin1();
    return sqlite3_create_collation(db, name.constData(), SQLITE_UTF8, nullptr, TextCollation::compareUtf8);
}

} // extern "C"
