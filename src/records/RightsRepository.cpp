#include "RightsRepository.h"

#include "RepositorySupport.h"
#include "data/Connection.h"

#include <memory>

using namespace Records;

QString Rights::roleText(Role role)
{
    switch (role) {
    case Role::None:
        return QStringLiteral("без роли");
    case Role::Reader:
        return QStringLiteral("читатель");
    case Role::Clerk:
        return QStringLiteral("делопроизводитель");
    case Role::Archivist:
        return QStringLiteral("архивариус");
    case Role::Administrator:
        return QStringLiteral("администратор");
    case Role::Everything:
        break;
    }
    return QStringLiteral("владелец хранилища");
}

QString Rights::refusal() const
{
    return QStringLiteral("Недоступно для роли «%1»: сервер не разрешит это действие.").arg(roleText(role));
}

RightsRepository::RightsRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("rights"));
}

QString RightsRepository::roleName(Rights::Role role)
{
    switch (role) {
    case Rights::Role::Reader:
        return QStringLiteral("kelvra_reader");
    case Rights::Role::Clerk:
        return QStringLiteral("kelvra_clerk");
    case Rights::Role::Archivist:
        return QStringLiteral("kelvra_archivist");
    case Rights::Role::Administrator:
        return QStringLiteral("kelvra_admin");
    default:
        break;
    }
    return {};
}

Dataset *RightsRepository::statement()
{
    const SqlDialect::Engine engine = m_main.dialect().engine();
    if (engine == SqlDialect::Engine::Sqlite)
        return nullptr;
    if (m_query && m_engine == engine)
        return m_query.get();
    // One row: each right as 1 or 0, then the highest role held.
    QString sql;
    if (engine == SqlDialect::Engine::PostgreSql) {
        auto table = [](const char *t, const char *p) {
            return QStringLiteral("has_table_privilege('%1', '%2')").arg(QLatin1String(t), QLatin1String(p));
        };
        auto column = [](const char *t, const char *c, const char *p) {
            return QStringLiteral("has_column_privilege('%1', '%2', '%3')").arg(QLatin1String(t), QLatin1String(c), QLatin1String(p));
        };
        auto member = [](const char *role) {
            return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') "
                                  "THEN pg_has_role(current_user, '%1', 'MEMBER') ELSE false END").arg(QLatin1String(role));
        };
        sql = QStringList{
            table("kelvra.kelvra_prikaz_main", "SELECT"),
            table("kelvra.kelvra_prikaz_main", "INSERT"),
            table("kelvra.kelvra_prikaz_scans", "INSERT"),
            table("kelvra.kelvra_poly_main", "INSERT"),
            column("kelvra.kelvra_poly_main", "status", "UPDATE"),
            table("kelvra.kelvra_prikaz_scans", "DELETE"),
            column("kelvra.kelvra_prikaz_scans", "docpageno", "UPDATE"),
            table("kelvra.kelvra_prikaz_main", "DELETE"),
            table("kelvra.kelvra_poly_main", "DELETE"),
            QStringLiteral("%1 AND %2").arg(table("kelvra.kelvra_prikaz_types", "INSERT"), table("kelvra.kelvra_poly_types", "INSERT")),
            table("kelvra.kelvra_bin_pages", "DELETE"),
            table("production.prog_update", "INSERT"),
            table("quorin.kelvra_fio_data", "INSERT"),
            QStringLiteral("(SELECT rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = current_user)"),
            member("kelvra_admin"), member("kelvra_archivist"), member("kelvra_clerk"), member("kelvra_reader"),
        }.join(QStringLiteral(",\n  "));
        sql = QStringLiteral("SELECT\n  ") + sql;
    } else {
        auto perm = [](const char *object, const char *p) {
            return QStringLiteral("HAS_PERMS_BY_NAME('%1', 'OBJECT', '%2')").arg(QLatin1String(object), QLatin1String(p));
        };
        auto column = [](const char *object, const char *c, const char *p) {
            return QStringLiteral("HAS_PERMS_BY_NAME('%1', 'OBJECT', '%2', '%3', 'COLUMN')").arg(QLatin1String(object), QLatin1String(p), QLatin1String(c));
        };
        auto member = [](const char *role) { return QStringLiteral("COALESCE(IS_MEMBER('%1'), 0)").arg(QLatin1String(role)); };
        sql = QStringLiteral("SELECT\n  ") + QStringList{
            perm("dbo.Kelvra_Prikaz_Main", "SELECT"),
            perm("dbo.Kelvra_Prikaz_Main", "INSERT"),
            perm("dbo.Kelvra_Prikaz_Scans", "INSERT"),
            perm("dbo.Kelvra_Poly_Main", "INSERT"),
            column("dbo.Kelvra_Poly_Main", "Status", "UPDATE"),
            perm("dbo.Kelvra_Prikaz_Scans", "DELETE"),
            column("dbo.Kelvra_Prikaz_Scans", "DocPageNo", "UPDATE"),
            perm("dbo.Kelvra_Prikaz_Main", "DELETE"),
            perm("dbo.Kelvra_Poly_Main", "DELETE"),
            QStringLiteral("%1 & %2").arg(perm("dbo.Kelvra_Prikaz_Types", "INSERT"), perm("dbo.Kelvra_Poly_Types", "INSERT")),
            perm("dbo.Kelvra_Bin_Pages", "DELETE"),
            perm("Production.dbo.Prog_Update", "INSERT"),
            perm("Quorin.dbo.Kelvra_FIO_DATA", "INSERT"),
            QStringLiteral("HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY LOGIN')"),
            member("kelvra_admin"), member("kelvra_archivist"), member("kelvra_clerk"), member("kelvra_reader"),
        }.join(QStringLiteral(",\n  "));
    }
    m_query.reset(Records::statement(nullptr, "qryRights", m_main, ""));
    m_query->setSql(sql);
    m_engine = engine;
    return m_query.get();
}

Rights RightsRepository::current()
{
    Dataset *query = statement();
    if (!query)
        return {};
    // Read already when the start-up read it with the rest; the next call asks again.
    query->open();
    auto right = [&](int column) { return query->recordCount() > 0 && query->value(0, column).toBool(); };
    Rights r;
    bool *flags[] = {&r.read, &r.addDocuments, &r.addPages, &r.addListRecords, &r.editListStatus, &r.deletePages,
                     &r.renumberPages, &r.deleteDocuments, &r.deleteListRecords, &r.editDictionaries, &r.useRecycleBin,
                     &r.publishBuilds, &r.importPersonnel, &r.manageUsers};
    int column = 0;
    for (bool *flag : flags)
        *flag = right(column++);
    const Rights::Role roles[] = {Rights::Role::Administrator, Rights::Role::Archivist, Rights::Role::Clerk, Rights::Role::Reader};
    r.role = Rights::Role::None;
    for (Rights::Role role : roles) {
        if (right(column++)) {
            r.role = role;
            break;
        }
    }
    // A login of no role that may do everything owns the store.
    if (r.role == Rights::Role::None && r.deleteDocuments && r.publishBuilds && r.importPersonnel)
        r.role = Rights::Role::Everything;
    query->close();
    return r;
}
