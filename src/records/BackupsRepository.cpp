/*
 * Records and reads the store's backup log through three statements prepared once in the
 * constructor and rebound on each call. Both reads go through readTime, so a store whose tables
 * lack them gives an invalid time instead of an error. backupOverdue turns those two times into
 * the warning decision without touching the store.
 */
#include "BackupsRepository.h"

#include "RepositorySupport.h"
#include "data/DbError.h"

using namespace Records;

namespace {

const char *const qryBackupRecord = R"sql(INSERT INTO dbo.Kelvra_Backups (MadeAt, Folder, ManifestHash, Verified)
VALUES (:MadeAt, :Folder, :ManifestHash, :Verified))sql";

// MAX over no verified rows is NULL, which reads back as an invalid time.
const char *const qryBackupLastVerified = R"sql(SELECT MAX(MadeAt) AS MadeAt FROM dbo.Kelvra_Backups WHERE Verified = :Verified)sql";

const char *const qryStoreCreated = R"sql(SELECT MIN(CreatedAt) AS CreatedAt FROM dbo.Kelvra_Store)sql";

} // namespace

BackupsRepository::BackupsRepository(Connection &main, QObject *parent)
    : QObject(parent),
      m_main(main),
      m_record(statement(this, "qryBackupRecord", main, qryBackupRecord,
                         {dateTime("MadeAt"), text("Folder", 1000), text("ManifestHash", 64), boolean("Verified")})),
      m_lastVerified(statement(this, "qryBackupLastVerified", main, qryBackupLastVerified, {boolean("Verified")})),
      m_storeCreated(statement(this, "qryStoreCreated", main, qryStoreCreated))
{
    setObjectName(QStringLiteral("backups"));
}

void BackupsRepository::record(const QDateTime &madeAt, const QString &folder, const QString &manifestHash, bool verified)
{
    m_record->setParam(QStringLiteral("MadeAt"), madeAt);
    m_record->setParam(QStringLiteral("Folder"), folder);
    m_record->setParam(QStringLiteral("ManifestHash"), manifestHash);
    m_record->setParam(QStringLiteral("Verified"), verified);
    m_record->execute();
}

QDateTime BackupsRepository::readTime(Dataset &query, const QString &field)
{
    // Any DbError from the read, not only a missing table, ends as an invalid time; record has no
    // such catch and lets its errors through.
    try {
        return scalar(query, field).toDateTime();
    } catch (const DbError &) {
        return {};   // a store from before the table
    }
}

QDateTime BackupsRepository::lastVerified()
{
    m_lastVerified->setParam(QStringLiteral("Verified"), true);
    return readTime(*m_lastVerified, QStringLiteral("MadeAt"));
}

QDateTime BackupsRepository::storeCreated()
{
    return readTime(*m_storeCreated, QStringLiteral("CreatedAt"));
}

bool BackupsRepository::backupOverdue(const QDateTime &lastVerified, const QDateTime &storeCreated, const QDateTime &now, int days)
{
    // A verified backup decides over the store's age: one 10 days old with days 7 gives true,
    // exactly 7 gives false; with neither time valid nothing is reported.
    if (lastVerified.isValid())
        return lastVerified.daysTo(now) > days;
    return storeCreated.isValid() && storeCreated.daysTo(now) > days;
}
