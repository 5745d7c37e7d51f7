#include "EmbeddedStore.h"

#include "DbError.h"
#include "SqlDialect.h"
#include "SqlDrivers.h"
#include "TextCollation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

static void initDbResources() { Q_INIT_RESOURCE(db); }

namespace EmbeddedStore {

void registerTextCollation(QSqlDatabase &db)
{
    sqlite3 *handle = nullptr;
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3 *const *>(v.data());
    const QByteArray name = SqlDialect::textCollation().toLatin1();
    if (!handle || sqlite3_create_collation(handle, name.constData(), SQLITE_UTF8, nullptr, TextCollation::compareUtf8) != SQLITE_OK)
        throw DbError(QStringLiteral("Не удалось подготовить базу данных: нет сравнения текста."));
}

QString readOnlyPart(const QString &folder)
{
    const QFileInfo dir(folder);
    if (!dir.exists())
        return {};
    if (!dir.isWritable())
        return QDir::toNativeSeparators(dir.absoluteFilePath());
    for (const QString &file : {kelvraFile(folder), quorinFile(folder), productionFile(folder)}) {
        for (const QString &part : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
            const QFileInfo info(part);
            if (info.exists() && !info.isWritable())
                return QDir::toNativeSeparators(info.absoluteFilePath());
        }
    }
    return {};
}

QString readOnlyText(const QString &file)
{
    return QStringLiteral("Хранилище открыто только для чтения: нет права записи в «%1». Программе нужно право записи "
                          "в папку хранилища и в её файлы (на сетевом или защищённом от записи диске его может не быть).")
        .arg(file);
}

QString kelvraFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Kelvra.sqlite")); }
QString quorinFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Quorin.sqlite")); }
QString productionFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Production.sqlite")); }

QStringList splitScript(const QString &script)
{
    QStringList statements;
    QString current;
    bool inTrigger = false;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--")) && current.trimmed().isEmpty())
            continue;
        current += line + QLatin1Char('\n');
        if (trimmed.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive))
            inTrigger = true;
        const bool ends = inTrigger ? trimmed.compare(QLatin1String("END;"), Qt::CaseInsensitive) == 0
                                    : trimmed.endsWith(QLatin1Char(';'));
        if (ends) {
            statements << current.trimmed();
            current.clear();
            inTrigger = false;
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

namespace {

QString readScript(const QString &name)
{
    initDbResources();
    QFile file(QStringLiteral(":/kelvra/db/sqlite/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не найден сценарий создания базы данных %1.").arg(name));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QStringList scriptStatements(const QString &scriptName)
{
    return splitScript(readScript(scriptName));
}

namespace {

void runScript(const QString &path, const QString &scriptName)
{
    const QString connection = QStringLiteral("kelvra-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            try {
                registerTextCollation(db);
            } catch (const DbError &e) {
                failure = e.message();
            }
            QSqlQuery q(db);
            db.transaction();
            for (const QString &statement : failure.isEmpty() ? splitScript(readScript(scriptName)) : QStringList()) {
                if (!q.exec(statement)) {
                    failure = q.lastError().text();
                    break;
                }
            }
            if (failure.isEmpty() && !db.commit())
                failure = db.lastError().text();
            if (failure.isEmpty() && !q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                failure = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("Не удалось создать базу данных «%1»: %2").arg(path, failure));
}

void ensureFile(const QString &path, const QString &scriptName)
{
    if (QFileInfo::exists(path))
        return;
    const QString temporary = path + QStringLiteral(".creating-") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        runScript(temporary, scriptName);
    } catch (...) {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-wal"));
        QFile::remove(temporary + QStringLiteral("-shm"));
        throw;
    }
    QFile::remove(temporary + QStringLiteral("-wal"));
    QFile::remove(temporary + QStringLiteral("-shm"));
    // Another program may have created it meanwhile: keep theirs.
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        if (!QFileInfo::exists(path))
            throw DbError(QStringLiteral("Не удалось создать базу данных «%1».").arg(path));
    }
}

} // namespace

void ensure(const QString &folder)
{
    if (folder.isEmpty())
        throw DbError(QStringLiteral("Не указана папка базы данных."));
    SqlDrivers::require(QStringLiteral("QSQLITE"));
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("Не удалось создать папку базы данных «%1».").arg(folder));
    ensureFile(kelvraFile(folder), QStringLiteral("Kelvra.sql"));
    ensureFile(quorinFile(folder), QStringLiteral("Quorin.sql"));
    ensureFile(productionFile(folder), QStringLiteral("Production.sql"));
}

} // namespace EmbeddedStore
