/*
 * Turns the server's grants into a Rights value for the connected login. statement builds one
 * SELECT for the engine in use. Its columns are a check per right in rightGrants order, then a
 * check for managing logins, then one membership check per role, highest first. current opens it
 * and maps the columns by position onto Rights' flags, so rightGrants, the flags array in current
 * and kRolesHighestFirst must stay in step. SQLite gets no statement, and current then returns the
 * default Rights, with everything allowed.
 */
#include "RightsRepository.h"

#include "RepositorySupport.h"
#include "data/Connection.h"

#include <memory>

using namespace Records;

// Everything, and any value outside the cases, falls through to the owner's text.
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
    // A read-only server takes precedence over the role in the message.
    if (serverReadOnly)
        return QStringLiteral("Сервер только для чтения");
    return QStringLiteral("Недоступно для роли «%1»: сервер не разрешит это действие.").arg(roleText(role));
}

// A fresh Rights starts with every flag true. Only role and read are copied, and each flag in the
// list is cleared, so a write flag left out of the list would stay true.
Rights Rights::onReadOnlyServer() const
{
    Rights r;
    r.role = role;
    r.read = read;
    r.serverReadOnly = true;
    for (bool *write : {&r.addDocuments, &r.addPages, &r.addListRecords, &r.editListStatus, &r.deletePages, &r.renumberPages,
                        &r.deleteDocuments, &r.deleteListRecords, &r.editDictionaries, &r.useRecycleBin, &r.publishBuilds,
                        &r.importPersonnel, &r.manageUsers})
        *write = false;
    return r;
}

RightsRepository::RightsRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("rights"));
}

// None and Everything give an empty string. The names must match the roles created on the server.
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

namespace {

// The SQL is built and read in this order, and the first member column that is true wins. For
// example, a login in both kelvra_clerk and kelvra_admin gets Administrator.
const Rights::Role kRolesHighestFirst[] = {Rights::Role::Administrator, Rights::Role::Archivist, Rights::Role::Clerk,
                                           Rights::Role::Reader};

// A privilege on a table (or one of its columns) of a catalogue.
struct Grant {
    const char *catalogue;
    const char *table;
    const char *column;   // nullptr: the whole table
    const char *privilege;
};

// Each right in the order of Rights' flags; a right of two grants needs both.
const QVector<QVector<Grant>> &rightGrants()
{
    // There are thirteen rows, matching read through importPersonnel. manageUsers has no row here;
    // statement adds its column separately.
    static const QVector<QVector<Grant>> grants{
        {{"Kelvra", "Kelvra_Prikaz_Main", nullptr, "SELECT"}},
        // Adding is granted on the columns, the key left out: keys are the store's.
        {{"Kelvra", "Kelvra_Prikaz_Main", "Number", "INSERT"}},
        {{"Kelvra", "Kelvra_Prikaz_Scans", "DocScan", "INSERT"}},
        {{"Kelvra", "Kelvra_Poly_Main", "TabNo", "INSERT"}},
        {{"Kelvra", "Kelvra_Poly_Main", "Status", "UPDATE"}},
        {{"Kelvra", "Kelvra_Prikaz_Scans", nullptr, "DELETE"}},
        {{"Kelvra", "Kelvra_Prikaz_Scans", "DocPageNo", "UPDATE"}},
        {{"Kelvra", "Kelvra_Prikaz_Main", nullptr, "DELETE"}},
        {{"Kelvra", "Kelvra_Poly_Main", nullptr, "DELETE"}},
        {{"Kelvra", "Kelvra_Prikaz_Types", "d_type", "INSERT"}, {"Kelvra", "Kelvra_Poly_Types", "Type_Name", "INSERT"}},
        {{"Kelvra", "Kelvra_Bin_Pages", nullptr, "DELETE"}},
        {{"Production", "Prog_Update", nullptr, "INSERT"}},
        {{"Quorin", "Kelvra_FIO_DATA", nullptr, "INSERT"}},
    };
    return grants;
}

// On PostgreSQL a catalogue is a schema, names folded to lower case.
QString postgresCheck(const Grant &g)
{
    // For example, {Kelvra, Kelvra_Poly_Main, Status, UPDATE} gives
    // has_column_privilege('kelvra.kelvra_poly_main', 'status', 'UPDATE'). The privilege keeps its
    // case.
    const QString table = QStringLiteral("%1.%2").arg(QLatin1String(g.catalogue), QLatin1String(g.table)).toLower();
    if (g.column)
        return QStringLiteral("has_column_privilege('%1', '%2', '%3')")
            .arg(table, QString::fromLatin1(g.column).toLower(), QLatin1String(g.privilege));
    return QStringLiteral("has_table_privilege('%1', '%2')").arg(table, QLatin1String(g.privilege));
}

// On SQL Server the main catalogue is the connection's own database.
QString sqlServerCheck(const Grant &g)
{
    // For example, Kelvra_Prikaz_Main becomes dbo.Kelvra_Prikaz_Main, while Quorin's table becomes
    // Quorin.dbo.Kelvra_FIO_DATA.
    const QString object = qstrcmp(g.catalogue, "Kelvra") == 0 ? QStringLiteral("dbo.%1").arg(QLatin1String(g.table))
                                                               : QStringLiteral("%1.dbo.%2").arg(QLatin1String(g.catalogue), QLatin1String(g.table));
    if (g.column)
        return QStringLiteral("HAS_PERMS_BY_NAME('%1', 'OBJECT', '%2', '%3', 'COLUMN')")
            .arg(object, QLatin1String(g.privilege), QLatin1String(g.column));
    return QStringLiteral("HAS_PERMS_BY_NAME('%1', 'OBJECT', '%2')").arg(object, QLatin1String(g.privilege));
}

} // namespace

Dataset *RightsRepository::statement()
{
    const SqlDialect::Engine engine = m_main.dialect().engine();
    if (engine == SqlDialect::Engine::Sqlite)
        return nullptr;
    // The cached statement is reused only when it was built for the same engine; otherwise it is
    // rebuilt below.
    if (m_query && m_engine == engine)
        return m_query.get();
    // One row: each right as 1 or 0, then whether the login manages users, then the roles held, highest first.
    const bool postgres = engine == SqlDialect::Engine::PostgreSql;
    QStringList columns;
    for (const QVector<Grant> &right : rightGrants()) {
        QStringList checks;
        for (const Grant &grant : right)
            checks << (postgres ? postgresCheck(grant) : sqlServerCheck(grant));
        // HAS_PERMS_BY_NAME returns 1 or 0, so the bitwise & yields 1 only when both grants hold,
        // just as AND does on PostgreSQL.
        columns << checks.join(postgres ? QStringLiteral(" AND ") : QStringLiteral(" & "));
    }
    // Logins are managed through the store's function (the owner and kelvra_admin may run it).
    columns << (postgres ? QStringLiteral("(SELECT rolsuper FROM pg_roles WHERE rolname = current_user) OR coalesce(has_function_privilege("
                                          "to_regprocedure('kelvra.kelvra_manage_login(text, text, text, text)'), 'EXECUTE'), false)")
                         : QStringLiteral("HAS_PERMS_BY_NAME('dbo.Kelvra_Manage_Login', 'OBJECT', 'EXECUTE')"));
    for (const Rights::Role role : kRolesHighestFirst) {
        const QString name = roleName(role);
        // The PostgreSQL check first tests that the role exists, because pg_has_role fails on an
        // unknown role name. On SQL Server, IS_MEMBER gives NULL for an unknown role, which
        // COALESCE turns into 0.
        columns << (postgres ? QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') "
                                              "THEN pg_has_role(current_user, '%1', 'MEMBER') ELSE false END").arg(name)
                             : QStringLiteral("COALESCE(IS_MEMBER('%1'), 0)").arg(name));
    }
    const QString sql = QStringLiteral("SELECT\n  ") + columns.join(QStringLiteral(",\n  "));
    // The dataset is created without an owner and held by m_query, and reset deletes the one built
    // for the previous engine. The empty text skips setSql inside Records::statement, so the SQL
    // is set on the next line.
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
    // With no row, every column reads false.
    auto right = [&](int column) { return query->recordCount() > 0 && query->value(0, column).toBool(); };
    Rights r;
    bool *flags[] = {&r.read, &r.addDocuments, &r.addPages, &r.addListRecords, &r.editListStatus, &r.deletePages,
                     &r.renumberPages, &r.deleteDocuments, &r.deleteListRecords, &r.editDictionaries, &r.useRecycleBin,
                     &r.publishBuilds, &r.importPersonnel, &r.manageUsers};
    int column = 0;
    for (bool *flag : flags)
        *flag = right(column++);
    r.role = Rights::Role::None;
    for (Rights::Role role : kRolesHighestFirst) {
        if (right(column++)) {
            r.role = role;
            break;
        }
    }
    // A login of no role that may do everything owns the store.
    if (r.role == Rights::Role::None && r.deleteDocuments && r.publishBuilds && r.importPersonnel)
        r.role = Rights::Role::Everything;
    // Closed so that the next call opens it again and asks the server anew.
    query->close();
    return r;
}
