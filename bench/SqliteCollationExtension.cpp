// A loadable SQLite extension with the store's text collation and the functions
// the audit trail's triggers call, so that the sqlite3 shell can run the
// program's own statements on an embedded store, changes included:
//   sqlite3 -cmd ".load build/lib/libkelvra_collation" ...
#include "data/SqlDialect.h"
#include "data/StoreIdentity.h"
#include "data/TextCollation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {

void resultText(sqlite3_context *context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void sqlLogin(sqlite3_context *context, int, sqlite3_value **) { resultText(context, StoreIdentity::osLogin()); }
void sqlWorkstation(sqlite3_context *context, int, sqlite3_value **) { resultText(context, StoreIdentity::workstation()); }

void sqlPictureHash(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *bytes = static_cast<const char *>(sqlite3_value_blob(argv[0]));
    resultText(context, StoreIdentity::pictureHash(QByteArray(bytes ? bytes : "", sqlite3_value_bytes(argv[0]))));
}

} // namespace

extern "C" {

#if defined(_WIN32)
__declspec(dllexport)
#endif
int sqlite3_kelvracollation_init(sqlite3 *db, char **, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    const QByteArray name = SqlDialect::textCollation().toLatin1();
    int rc = sqlite3_create_collation(db, name.constData(), SQLITE_UTF8, nullptr, TextCollation::compareUtf8);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "kelvra_login", 0, SQLITE_UTF8, nullptr, sqlLogin, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "kelvra_workstation", 0, SQLITE_UTF8, nullptr, sqlWorkstation, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "kelvra_sha256", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlPictureHash, nullptr, nullptr);
    return rc;
}

} // extern "C"
