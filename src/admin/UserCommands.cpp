#include "UserCommands.h"

#include "records/AuditRepository.h"
#include "records/DataModuleMain.h"
#include "records/RecycleBinRepository.h"
#include "data/DbError.h"
#include "data/WholeFile.h"

#include <QDate>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const Rights::Role kRoles[] = {Rights::Role::Reader, Rights::Role::Clerk, Rights::Role::Archivist, Rights::Role::Administrator};
const QStringList kCatalogues = {QStringLiteral("Kelvra"), QStringLiteral("Quorin"), QStringLiteral("Production")};

QString pgName(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }
QString literal(QString text) { return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); }
QString msName(QString name) { return QLatin1Char('[') + name.replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']'); }
QString msIn(const QString &catalogue, const QString &statement)
{
    return QStringLiteral("EXEC %1.sys.sp_executesql N%2").arg(catalogue, literal(statement));
}

// Options of a command: --name value pairs, the rest positional.
struct Options {
    QStringList positional;
    QHash<QString, QString> named;
};

Options parse(const QStringList &args, const QStringList &known)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            o.positional << a;
            continue;
        }
        QString name = a, value;
        if (a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            value = a.section(QLatin1Char('='), 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            throw AdminUsageError{QStringLiteral("Параметру %1 нужно значение.").arg(a)};
        }
        if (!known.contains(name))
            throw AdminUsageError{QStringLiteral("Неизвестный параметр %1.").arg(name)};
        o.named.insert(name, value);
    }
    return o;
}

void run(TdmMain &dm, const QStringList &statements, const QString &login)
{
    Connection &con = *dm.conADOMain;
    QSqlQuery q(con.database());
    for (const QString &statement : statements) {
        if (!q.exec(statement)) {
            // The password never appears in a message.
            QString why = q.lastError().text().trimmed();
            throw DbError(QStringLiteral("Не удалось изменить пользователя «%1»: %2").arg(login, why));
        }
    }
}

void requireServer(TdmMain &dm)
{
    if (dm.conADOMain->dialect().engine() == SqlDialect::Engine::Sqlite)
        throw DbError(QStringLiteral("У встроенного хранилища один пользователь — пользователь системы; "
                                     "пользователи и роли есть только на сервере."));
}

QString roleWords()
{
    return QStringLiteral("reader, clerk, archivist или admin");
}

} // namespace

Rights::Role roleFromWord(const QString &word)
{
    if (word == QLatin1String("reader"))
        return Rights::Role::Reader;
    if (word == QLatin1String("clerk"))
        return Rights::Role::Clerk;
    if (word == QLatin1String("archivist"))
        return Rights::Role::Archivist;
    if (word == QLatin1String("admin"))
        return Rights::Role::Administrator;
    return Rights::Role::None;
}

QStringList addUserStatements(SqlDialect::Engine engine, const QString &login, Rights::Role role, const QString &password)
{
    const QString roleName = RightsRepository::roleName(role);
    if (engine == SqlDialect::Engine::PostgreSql) {
        // The administrator's login manages the others: creating roles is its own attribute, not a grant.
        return {QStringLiteral("CREATE ROLE %1 LOGIN%2 PASSWORD %3").arg(pgName(login),
                    role == Rights::Role::Administrator ? QStringLiteral(" CREATEROLE") : QString(), literal(password)),
                QStringLiteral("GRANT %1 TO %2").arg(roleName, pgName(login))};
    }
    const bool windows = password.isEmpty() && login.contains(QLatin1Char('\\'));
    QStringList s = {windows ? QStringLiteral("CREATE LOGIN %1 FROM WINDOWS WITH DEFAULT_DATABASE = Kelvra").arg(msName(login))
                             : QStringLiteral("CREATE LOGIN %1 WITH PASSWORD = N%2, DEFAULT_DATABASE = Kelvra")
                                   .arg(msName(login), literal(password))};
    for (const QString &catalogue : kCatalogues) {
        s << msIn(catalogue, QStringLiteral("CREATE USER %1 FOR LOGIN %1").arg(msName(login)))
          << msIn(catalogue, QStringLiteral("ALTER ROLE %1 ADD MEMBER %2").arg(roleName, msName(login)));
    }
    if (role == Rights::Role::Administrator)
        s << QStringLiteral("ALTER SERVER ROLE securityadmin ADD MEMBER %1").arg(msName(login));
    return s;
}

QStringList changeRoleStatements(SqlDialect::Engine engine, const QString &login, Rights::Role role)
{
    QStringList s;
    if (engine == SqlDialect::Engine::PostgreSql) {
        for (Rights::Role r : kRoles) {
            if (r != role)
                s << QStringLiteral("REVOKE %1 FROM %2").arg(RightsRepository::roleName(r), pgName(login));
        }
        s << QStringLiteral("GRANT %1 TO %2").arg(RightsRepository::roleName(role), pgName(login))
          << QStringLiteral("ALTER ROLE %1 %2").arg(pgName(login), role == Rights::Role::Administrator ? QStringLiteral("CREATEROLE")
                                                                                                      : QStringLiteral("NOCREATEROLE"));
        return s;
    }
    for (const QString &catalogue : kCatalogues) {
        for (Rights::Role r : kRoles) {
            if (r != role)
                s << msIn(catalogue, QStringLiteral("IF IS_ROLEMEMBER(N%1, N%2) = 1 ALTER ROLE %3 DROP MEMBER %4")
                                         .arg(literal(RightsRepository::roleName(r)), literal(login), RightsRepository::roleName(r), msName(login)));
        }
        s << msIn(catalogue, QStringLiteral("ALTER ROLE %1 ADD MEMBER %2").arg(RightsRepository::roleName(role), msName(login)));
    }
    s << QStringLiteral("ALTER SERVER ROLE securityadmin %1 MEMBER %2")
             .arg(role == Rights::Role::Administrator ? QStringLiteral("ADD") : QStringLiteral("DROP"), msName(login));
    return s;
}

QStringList removeUserStatements(SqlDialect::Engine engine, const QString &login)
{
    if (engine == SqlDialect::Engine::PostgreSql)
        return {QStringLiteral("DROP ROLE %1").arg(pgName(login))};
    QStringList s;
    for (const QString &catalogue : kCatalogues)
        s << msIn(catalogue, QStringLiteral("IF USER_ID(N%1) IS NOT NULL DROP USER %2").arg(literal(login), msName(login)));
    s << QStringLiteral("DROP LOGIN %1").arg(msName(login));
    return s;
}

int runUserCommand(TdmMain &dm, const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    const Options o = parse(args, {QStringLiteral("--role"), QStringLiteral("--password")});
    const QString verb = o.positional.value(0);
    auto checkLogin = [](const QString &login) {
        if (login.trimmed().isEmpty() || login.size() > 63 || login.contains(QChar(0)))
            throw AdminUsageError{QStringLiteral("Недопустимое имя пользователя «%1».").arg(login)};
    };
    auto role = [](const QString &word) {
        const Rights::Role r = roleFromWord(word);
        if (r == Rights::Role::None)
            throw AdminUsageError{QStringLiteral("Неизвестная роль «%1»: укажите %2.").arg(word, roleWords())};
        return r;
    };
    dm.conADOMain->connect();
    const SqlDialect::Engine engine = dm.conADOMain->dialect().engine();
    if (verb == QLatin1String("add") && o.positional.size() == 2) {
        const QString login = o.positional[1];
        checkLogin(login);
        if (!o.named.contains(QStringLiteral("--role")))
            throw AdminUsageError{QStringLiteral("Команде user add нужна роль: --role %1.").arg(roleWords())};
        const Rights::Role r = role(o.named.value(QStringLiteral("--role")));
        requireServer(dm);
        QString password = o.named.value(QStringLiteral("--password"));
        const bool windows = engine == SqlDialect::Engine::SqlServer && login.contains(QLatin1Char('\\'));
        if (!o.named.contains(QStringLiteral("--password")) && !windows)
            password = in.readLine();   // scripts pipe it in; no terminal needed
        if (password.isEmpty() && !windows) {
            err << QStringLiteral("Пустой пароль не принимается; пользователь «%1» не создан.\n").arg(login);
            return 1;
        }
        run(dm, addUserStatements(engine, login, r, password), login);
        out << QStringLiteral("Пользователь «%1» создан с ролью %2 (%3).\n").arg(login, o.named.value(QStringLiteral("--role")), Rights::roleText(r));
        return 0;
    }
    if (verb == QLatin1String("role") && o.positional.size() == 3) {
        checkLogin(o.positional[1]);
        const Rights::Role r = role(o.positional[2]);
        requireServer(dm);
        run(dm, changeRoleStatements(engine, o.positional[1], r), o.positional[1]);
        out << QStringLiteral("Пользователю «%1» дана роль %2 (%3).\n").arg(o.positional[1], o.positional[2], Rights::roleText(r));
        return 0;
    }
    if (verb == QLatin1String("remove") && o.positional.size() == 2) {
        checkLogin(o.positional[1]);
        requireServer(dm);
        run(dm, removeUserStatements(engine, o.positional[1]), o.positional[1]);
        out << QStringLiteral("Пользователь «%1» удалён.\n").arg(o.positional[1]);
        return 0;
    }
    if (verb == QLatin1String("list") && o.positional.size() == 1) {
        requireServer(dm);
        const QString sql = engine == SqlDialect::Engine::PostgreSql
            ? QStringLiteral("SELECT u.rolname, g.rolname FROM pg_roles u JOIN pg_auth_members m ON m.member = u.oid "
                             "JOIN pg_roles g ON g.oid = m.roleid WHERE u.rolcanlogin AND g.rolname IN "
                             "('kelvra_reader', 'kelvra_clerk', 'kelvra_archivist', 'kelvra_admin') ORDER BY 1")
            : QStringLiteral("SELECT u.name, r.name FROM sys.database_role_members m JOIN sys.database_principals u "
                             "ON u.principal_id = m.member_principal_id JOIN sys.database_principals r ON r.principal_id = m.role_principal_id "
                             "WHERE r.name IN ('kelvra_reader', 'kelvra_clerk', 'kelvra_archivist', 'kelvra_admin') ORDER BY 1");
        QSqlQuery q(dm.conADOMain->database());
        if (!q.exec(sql))
            throw DbError(QStringLiteral("Не удалось прочитать пользователей: %1").arg(q.lastError().text()));
        // A login in several roles is shown with its highest.
        QMap<QString, int> highest;
        while (q.next()) {
            const QString group = q.value(1).toString();
            int rank = 0;
            for (int i = 0; i < 4; ++i)
                if (RightsRepository::roleName(kRoles[i]) == group)
                    rank = i;
            highest[q.value(0).toString()] = qMax(highest.value(q.value(0).toString(), 0), rank);
        }
        const char *words[] = {"reader", "clerk", "archivist", "admin"};
        for (auto it = highest.cbegin(); it != highest.cend(); ++it)
            out << it.key() << '\t' << words[it.value()] << '\t' << Rights::roleText(kRoles[it.value()]) << '\n';
        return 0;
    }
    throw AdminUsageError{QStringLiteral("Укажите: user add ЛОГИН --role РОЛЬ [--password ПАРОЛЬ] | user role ЛОГИН РОЛЬ | "
                                         "user remove ЛОГИН | user list.")};
}

namespace {

QString csvField(QString text)
{
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return text;
}

} // namespace

int runAuditCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const Options o = parse(args, {QStringLiteral("--since"), QStringLiteral("--login"), QStringLiteral("--csv")});
    if (!o.positional.isEmpty())
        throw AdminUsageError{QStringLiteral("Лишние аргументы команды audit: %1.").arg(o.positional.join(QLatin1Char(' ')))};
    AuditRepository::Filter filter;
    if (o.named.contains(QStringLiteral("--since"))) {
        const QString value = o.named.value(QStringLiteral("--since"));
        QDate since = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (!since.isValid())
            since = QDate::fromString(value, Qt::ISODate);
        if (!since.isValid())
            throw AdminUsageError{QStringLiteral("Дата «%1» не распознана: укажите её как 01.03.2026.").arg(value)};
        filter.since = since.startOfDay();
    }
    filter.login = o.named.value(QStringLiteral("--login"));
    dm.conADOMain->connect();
    AuditRepository audit(*dm.conADOMain);
    const QVector<AuditRepository::Entry> entries = audit.list(filter);
    const QStringList header = {QStringLiteral("Когда"), QStringLiteral("Пользователь"), QStringLiteral("Рабочее место"),
                                QStringLiteral("Таблица"), QStringLiteral("Ключ"), QStringLiteral("Действие"), QStringLiteral("Изменения")};
    auto fields = [](const AuditRepository::Entry &e) {
        return QStringList{e.at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), e.login, e.workstation, e.table, e.recordKey,
                           AuditRepository::kindText(e.kind), e.changes};
    };
    if (o.named.contains(QStringLiteral("--csv"))) {
        const QString path = o.named.value(QStringLiteral("--csv"));
        QStringList lines{header.join(u';')};
        for (const auto &e : entries) {
            QStringList row;
            for (const QString &f : fields(e))
                row << csvField(f);
            lines << row.join(u';');
        }
        try {
            WholeFiles::write(path, QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        } catch (const FileWriteError &e) {
            err << e.message() << '\n';
            return 1;
        }
        out << QStringLiteral("Записей журнала: %1; сохранены в «%2».\n").arg(entries.size()).arg(path);
        return 0;
    }
    out << header.join(u'\t') << '\n';
    for (const auto &e : entries)
        out << fields(e).join(u'\t') << '\n';
    return 0;
}

int runPurgeCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &)
{
    const Options o = parse(args, {QStringLiteral("--older-than")});
    bool ok = false;
    const int days = o.named.value(QStringLiteral("--older-than")).toInt(&ok);
    if (!o.positional.isEmpty() || !ok || days < 0)
        throw AdminUsageError{QStringLiteral("Укажите срок в днях: purge --older-than ДНЕЙ.")};
    dm.conADOMain->connect();
    RecycleBinRepository bin(*dm.conADOMain);
    const RecycleBinRepository::Purged purged = bin.purge(days);
    out << QStringLiteral("Из корзины удалено навсегда: документов %1, страниц %2 (удалённых более %3 дн. назад).\n")
               .arg(purged.documents).arg(purged.pages).arg(days);
    return 0;
}
