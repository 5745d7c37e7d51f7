#pragma once

#include <QSqlDatabase>
#include <QString>

// Whether an embedded store is the store it claims to be: its files there and
// not empty, each the file it was when opened, and sound.
namespace StoreCheck {

// Before a store folder is opened. A folder a settings file names must hold a
// store already — an empty one is a share that did not mount, and only
// `kelvra-admin init` makes a store there — except the user's own (the default
// folder), made on the first start; without a settings file (`mayCreate`) the
// store is made where there is none. A catalogue file missing or empty beside
// the others is refused always: a new empty one would hide what the lost one
// held. Throws DbError naming the folder or file.
void requirePresent(const QString &folder, bool mayCreate);

// "device:inode" of a file (Windows: its file index), empty when it is not there.
QString fileId(const QString &path);

// SQLite's PRAGMA quick_check on one attached catalogue ("dbo", "Quorin", ...),
// or the full integrity_check. Returns the problems found, empty when sound.
QStringList problems(QSqlDatabase db, const QString &schema, bool full = false);

// Whether the quick check of this store file was done today on this
// workstation already (it reads every page: seconds on a store of gigabytes);
// a file that changed its size since counts as not checked.
bool checkedToday(const QString &identity, const QString &file);
void markChecked(const QString &identity, const QString &file);

// Messages naming the file and the way back from a backup.
QString emptyFolderText(const QString &folder);
QString missingFileText(const QString &file, bool empty, const QString &store);
QString replacedText(const QString &file);
QString malformedText(const QString &file, const QStringList &problems);
// "kelvra-admin verify КОПИЯ; kelvra-admin restore КОПИЯ --store НОВАЯ_ПАПКА" for the messages above.
QString restoreHint();

} // namespace StoreCheck
