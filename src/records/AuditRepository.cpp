#include "AuditRepository.h"

#include "RepositorySupport.h"
#include "data/Connection.h"

using namespace Records;

namespace {

const char *const Columns = "ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes, id";
const char *const KindInWords = "CASE ChangeKind WHEN 'I' THEN 'добавление' WHEN 'U' THEN 'изменение' ELSE 'удаление' END AS ChangeText";

} // namespace

AuditRepository::AuditRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("audit"));
}

QString AuditRepository::catalogueOf(const QString &table)
{
    if (table.compare(QLatin1String("Kelvra_FIO_DATA"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Quorin");
    if (table.compare(QLatin1String("Prog_Update"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Production");
    return QStringLiteral("Kelvra");
}

QString AuditRepository::kindText(QChar kind)
{
    switch (kind.unicode()) {
    case 'I':
        return QStringLiteral("добавление");
    case 'U':
        return QStringLiteral("изменение");
    case 'D':
        return QStringLiteral("удаление");
    }
    return kind;
}

QString AuditRepository::auditTable(const QString &catalogue) const
{
    if (catalogue == QLatin1String("Kelvra"))
        return QStringLiteral("dbo.Kelvra_Audit");
    // The embedded store attaches the other files under the catalogues' names;
    // the servers reach them as catalogues (SQL Server) or schemas (PostgreSQL).
    switch (m_main.dialect().engine()) {
    case SqlDialect::Engine::Sqlite:
        return catalogue + QStringLiteral(".Kelvra_Audit");
    case SqlDialect::Engine::PostgreSql:
        return catalogue.toLower() + QStringLiteral(".Kelvra_Audit");
    case SqlDialect::Engine::SqlServer:
        break;
    }
    return catalogue + QStringLiteral(".dbo.Kelvra_Audit");
}

void AuditRepository::prepare(Dataset &query, const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    query.close();
    query.setSql(sql);
    for (const auto &[name, value] : binds) {
        query.declareParam(value.typeId() == QMetaType::QDateTime ? dateTime(qPrintable(name)) : text(qPrintable(name), 200));
        query.setParam(name, value);
    }
}

QVector<AuditRepository::Entry> AuditRepository::read(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    Dataset query(QStringLiteral("qryAudit"), &m_main);
    prepare(query, sql, binds);
    query.open();
    QVector<Entry> entries;
    entries.reserve(query.recordCount());
    for (query.first(); !query.eof(); query.next()) {
        Entry e;
        e.at = query.field(QStringLiteral("ChangedAt")).toDateTime();
        e.login = query.field(QStringLiteral("LoginName")).toString();
        e.workstation = query.field(QStringLiteral("Workstation")).toString();
        e.table = query.field(QStringLiteral("TableName")).toString();
        e.recordKey = query.field(QStringLiteral("RecordKey")).toString().trimmed();
        e.ownerKey = query.field(QStringLiteral("OwnerKey")).toString().trimmed();
        const QString kind = query.field(QStringLiteral("ChangeKind")).toString();
        e.kind = kind.isEmpty() ? QChar() : kind.at(0);
        e.changes = query.field(QStringLiteral("Changes")).toString();
        entries << e;
    }
    query.close();
    return entries;
}

QString AuditRepository::historyStatement(const QString &table, QList<QPair<QString, QVariant>> &binds, const QString &recordKey) const
{
    // A document's pages name it as their owner.
    const bool document = table.compare(QLatin1String("Kelvra_Prikaz_Main"), Qt::CaseInsensitive) == 0;
    binds = {{QStringLiteral("tbl"), table}, {QStringLiteral("rkey"), recordKey}};
    if (document)
        binds.append({QStringLiteral("okey"), recordKey});
    return QStringLiteral("SELECT %1, %2\nFROM %3\nWHERE (TableName = :tbl AND RecordKey = :rkey)%4\n"
                          "ORDER BY ChangedAt DESC, id DESC")
        .arg(QLatin1String(Columns), QString::fromUtf8(KindInWords), auditTable(catalogueOf(table)),
             document ? QStringLiteral("\n   OR (TableName = 'Kelvra_Prikaz_Scans' AND OwnerKey = :okey)") : QString());
}

QVector<AuditRepository::Entry> AuditRepository::history(const QString &table, const QString &recordKey)
{
    QList<QPair<QString, QVariant>> binds;
    const QString sql = historyStatement(table, binds, recordKey);
    return read(sql, binds);
}

void AuditRepository::openHistory(Dataset &dataset, const QString &table, const QString &recordKey)
{
    QList<QPair<QString, QVariant>> binds;
    const QString sql = historyStatement(table, binds, recordKey);
    prepare(dataset, sql, binds);
    dataset.open();
}

QVector<AuditRepository::Entry> AuditRepository::list(const Filter &filter)
{
    QStringList parts;
    for (const QString &catalogue : {QStringLiteral("Kelvra"), QStringLiteral("Quorin"), QStringLiteral("Production")})
        parts << QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(Columns), auditTable(catalogue));
    QStringList conditions;
    QList<QPair<QString, QVariant>> binds;
    if (filter.since.isValid()) {
        conditions << QStringLiteral("ChangedAt >= :since");
        binds.append({QStringLiteral("since"), filter.since});
    }
    if (!filter.login.isEmpty()) {
        conditions << QStringLiteral("LoginName = :login");
        binds.append({QStringLiteral("login"), filter.login});
    }
    const QString sql = QStringLiteral("SELECT %1 FROM (\n%2\n) a%3\nORDER BY ChangedAt DESC, id DESC")
                            .arg(QLatin1String(Columns), parts.join(QStringLiteral("\nUNION ALL\n")),
                                 conditions.isEmpty() ? QString() : QStringLiteral("\nWHERE ") + conditions.join(QStringLiteral(" AND ")));
    return read(sql, binds);
}
