/*
 * Reads the audit trail that the stores keep in one Kelvra_Audit table per catalogue, and puts its
 * entries into words. historyStatement builds the query for one record, adding a document's pages
 * through OwnerKey. history reads that query into Entry values, while openHistory opens it into a
 * dataset the caller supplies. list unions all three catalogues' tables under optional since and
 * login filters. catalogueOf maps a table name to its catalogue, and auditTable maps that
 * catalogue to the engine's name for its audit table. The text helpers turn kinds, table names and
 * the JSON Changes field into Russian phrases.
 */
#include "AuditRepository.h"

#include "RepositorySupport.h"
#include "data/Connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Records;

namespace {

// Every select uses this same column list, so the UNION ALL parts in list line up and read() finds
// each field by name.
const char *const Columns = "ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes, id";
const char *const KindInWords = "CASE ChangeKind WHEN 'I' THEN 'добавление' WHEN 'U' THEN 'изменение' ELSE 'удаление' END AS ChangeText";

} // namespace

AuditRepository::AuditRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("audit"));
}

QString AuditRepository::catalogueOf(const QString &table)
{
    // The match ignores case, and any table not named here belongs to Kelvra.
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
    // An unknown kind, including a null QChar, comes back as the character itself.
    return kind;
}

QString AuditRepository::auditTable(const QString &catalogue) const
{
    // Kelvra's own audit table is always dbo.Kelvra_Audit. For Quorin the name is
    // Quorin.Kelvra_Audit on the embedded store, quorin.Kelvra_Audit on PostgreSQL and
    // Quorin.dbo.Kelvra_Audit on SQL Server.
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
    // SQL Server breaks out of the switch to reach this three-part name.
    return catalogue + QStringLiteral(".dbo.Kelvra_Audit");
}

void AuditRepository::prepare(Dataset &query, const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    // The dataset is closed before its SQL is replaced. Date-time values are declared as
    // date-times, and every other value as text of length 200, so record keys are bound as text.
    query.close();
    query.setSql(sql);
    for (const auto &[name, value] : binds) {
        query.declareParam(value.typeId() == QMetaType::QDateTime ? dateTime(qPrintable(name)) : text(qPrintable(name), 200));
        query.setParam(name, value);
    }
}

QVector<AuditRepository::Entry> AuditRepository::read(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    // The query lives only for this call.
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
        // Keys are trimmed of surrounding spaces before they are compared or shown.
        e.recordKey = query.field(QStringLiteral("RecordKey")).toString().trimmed();
        e.ownerKey = query.field(QStringLiteral("OwnerKey")).toString().trimmed();
        const QString kind = query.field(QStringLiteral("ChangeKind")).toString();
        // An empty kind becomes a null QChar.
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
    // binds is replaced, not appended to. For a document, okey carries the same key as rkey.
    binds = {{QStringLiteral("tbl"), table}, {QStringLiteral("rkey"), recordKey}};
    if (document)
        binds.append({QStringLiteral("okey"), recordKey});
    // For a document the WHERE clause also takes the pages' rows, matched by OwnerKey. Entries
    // come newest first, and id breaks ties between entries with the same timestamp.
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
    // All three catalogues are always queried, whatever the filter.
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
    // The filters apply to the outer select over alias a, so one WHERE covers every part. With
    // only since set, the clause is "WHERE ChangedAt >= :since".
    const QString sql = QStringLiteral("SELECT %1 FROM (\n%2\n) a%3\nORDER BY ChangedAt DESC, id DESC")
                            .arg(QLatin1String(Columns), parts.join(QStringLiteral("\nUNION ALL\n")),
                                 conditions.isEmpty() ? QString() : QStringLiteral("\nWHERE ") + conditions.join(QStringLiteral(" AND ")));
    return read(sql, binds);
}

namespace {

QString lowered(const QString &name)
{
    // Drops any schema or catalogue prefix and lowercases the rest: "dbo.Kelvra_Poly_Main" becomes
    // "kelvra_poly_main".
    return name.section(QLatin1Char('.'), -1).toLower();
}

QString fieldText(const QString &field)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("number"), QStringLiteral("Номер")},
        {QStringLiteral("dt"), QStringLiteral("Дата")},
        {QStringLiteral("page_number"), QStringLiteral("Страниц")},
        {QStringLiteral("importance"), QStringLiteral("Важность")},
        {QStringLiteral("id_type"), QStringLiteral("Тип")},
        {QStringLiteral("id_doc"), QStringLiteral("Документ")},
        {QStringLiteral("docpageno"), QStringLiteral("Номер страницы")},
        {QStringLiteral("docscansize"), QStringLiteral("Изображение")},
        {QStringLiteral("status"), QStringLiteral("Пройден")},
        {QStringLiteral("deb"), QStringLiteral("Долг")},
        {QStringLiteral("tabno"), QStringLiteral("Табельный №")},
        {QStringLiteral("datein"), QStringLiteral("Месяц")},
        {QStringLiteral("d_type"), QStringLiteral("Название")},
        {QStringLiteral("idcategory"), QStringLiteral("Категория")},
        {QStringLiteral("t_importance"), QStringLiteral("Важность")},
        {QStringLiteral("type_name"), QStringLiteral("Название")},
        {QStringLiteral("type_importence"), QStringLiteral("Важность")},
        {QStringLiteral("fio"), QStringLiteral("Ф.И.О")},
        {QStringLiteral("department"), QStringLiteral("Подразделение")},
        {QStringLiteral("tab"), QStringLiteral("Табельный №")},
        {QStringLiteral("prog_name"), QStringLiteral("Программа")},
        {QStringLiteral("prog_ver"), QStringLiteral("Версия")},
        {QStringLiteral("prog_exesize"), QStringLiteral("Файл программы")},
    };
    // The lookup ignores case; an unknown field name comes back as given.
    return words.value(field.toLower(), field);
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    // 1023 reads as bytes. 1536 gives (1536+512)/1024 = 2 КБ, while 1535 gives 1 КБ.
    return QStringLiteral("%1 КБ").arg((bytes + 512) / 1024);
}

QString valueText(const QString &field, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("пусто");
    // Flags the stores keep as 0 and 1 read as the check boxes show them.
    const bool flag = field.compare(QLatin1String("Importance"), Qt::CaseInsensitive) == 0
        || field.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0;
    // JSON booleans, and numeric Importance or Status values, read as yes or no: 0 is no and any
    // other number is yes.
    if (value.isBool() || (flag && value.isDouble()))
        return value.toVariant().toBool() ? QStringLiteral("да") : QStringLiteral("нет");
    // Fields ending in Size are shown as sizes rather than raw numbers.
    if (field.endsWith(QLatin1String("Size"), Qt::CaseInsensitive) && value.isDouble())
        return sizeText(qint64(value.toDouble()));
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers lose their fraction, so 3.0 prints as "3" while 2.5 stays "2.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    const QString text = value.toString();
    // Date-times as the lists show them.
    QString iso = text;
    // A space at index 10 becomes T, so "yyyy-MM-dd HH:mm:ss" text parses as ISO. A time of
    // midnight shows the date alone.
    if (iso.size() >= 19 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime at = iso.size() >= 19 ? QDateTime::fromString(iso, Qt::ISODateWithMs) : QDateTime();
    if (at.isValid())
        return at.time() == QTime(0, 0) ? at.toString(QStringLiteral("dd.MM.yyyy")) : at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return text;
}

} // namespace

QString AuditRepository::tableText(const QString &table)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("kelvra_prikaz_main"), QStringLiteral("документ")},
        {QStringLiteral("kelvra_prikaz_scans"), QStringLiteral("страница")},
        {QStringLiteral("kelvra_poly_main"), QStringLiteral("запись списка")},
        {QStringLiteral("kelvra_prikaz_types"), QStringLiteral("тип документа")},
        {QStringLiteral("kelvra_poly_types"), QStringLiteral("тип списка")},
        {QStringLiteral("kelvra_fio_data"), QStringLiteral("сотрудник")},
        {QStringLiteral("prog_update"), QStringLiteral("версия программы")},
    };
    // An unknown table comes back under its name as given, prefix included.
    return words.value(lowered(table), table);
}

QString AuditRepository::changesText(QChar kind, const QString &changes)
{
    const QJsonDocument document = QJsonDocument::fromJson(changes.toUtf8());
    // Changes that are not a JSON object are returned unchanged.
    if (!document.isObject())
        return changes;
    const QJsonObject fields = document.object();
    QStringList parts;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString &field = it.key();
        const QJsonArray pair = it.value().toArray();
        // The id field, and any entry that is not an [old, new] pair, is skipped.
        if (field.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 || pair.size() != 2)
            continue;
        // A picture's hash says only whether it changed; its size says it in words.
        if (field.endsWith(QLatin1String("Hash"), Qt::CaseInsensitive)) {
            const QString size = field.left(field.size() - 4) + QStringLiteral("Size");
            if (kind == QLatin1Char('U') && !fields.contains(size))
                parts << QStringLiteral("%1: заменено").arg(fieldText(size));
            continue;
        }
        const QString name = fieldText(field);
        // An insert shows the new value (index 1), a delete shows the old one (index 0), and any
        // other kind shows old → new.
        if (kind == QLatin1Char('I'))
            parts << QStringLiteral("%1: %2").arg(name, valueText(field, pair.at(1)));
        else if (kind == QLatin1Char('D'))
            parts << QStringLiteral("%1: %2").arg(name, valueText(field, pair.at(0)));
        else
            parts << QStringLiteral("%1: %2 → %3").arg(name, valueText(field, pair.at(0)), valueText(field, pair.at(1)));
    }
    // If every field was skipped, the result is an empty string.
    return parts.join(QStringLiteral("; "));
}
