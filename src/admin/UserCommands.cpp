/*
 * Runs the administrator's user, audit and purge commands against the store. Each command splits
 * its arguments with parse, checks them, connects, and then calls one store operation. Login
 * changes go only through manageLogin, which runs the store's own procedure in a transaction. A
 * new password is asked for only after the login, the role and the engine have all been accepted.
 * Usage errors throw AdminUsageError and store failures throw DbError; otherwise the functions
 * return the exit code.
 */
#include "UserCommands.h"

#include "login/TerminalLogin.h"
#include "records/AuditRepository.h"
#include "records/FileTexts.h"
#include "records/TdmMain.h"
#include "records/RecycleBinRepository.h"
#include "data/DbError.h"
#include "data/PostgresPassword.h"
#include "data/Transaction.h"
#include "data/WholeFile.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <optional>

namespace {

// Ordered from least to most rights. An index into this array is the rank that user list compares,
// and it must stay aligned with the words array there.
const Rights::Role kRoles[] = {Rights::Role::Reader, Rights::Role::Clerk, Rights::Role::Archivist, Rights::Role::Administrator};

// Options of a command: --name value pairs, the rest positional.
struct Options {
    QStringList positional;
    QHash<QString, QString> named;
};

// Splits arguments into positional words and the options in `known`. Both --role clerk and
// --role=clerk are accepted, and a value may itself contain '='. For example, {"add", "bob",
// "--role", "clerk"} gives positional [add, bob] and named {--role: clerk}. A repeated option
// keeps its last value. An option with no value after it throws, and so does an unknown option
// name, after its value has been taken.
Options parse(const QStringList &args, const QStringList &known)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Any word without the leading "--" is positional, even one that follows a complete
        // --name=value.
        if (!a.startsWith(QLatin1String("--"))) {
            o.positional << a;
            continue;
        }
        QString name = a, value;
        if (a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            value = a.section(QLatin1Char('='), 1);
        } else if (i + 1 < args.size()) {
            // Takes the next argument as the value, whatever it looks like, so "--role --csv"
            // gives --role the value "--csv".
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

// Logins and roles exist only on a server engine, so this throws for the embedded SQLite store
// before any password is asked for.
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

// The new password: typed on the terminal without echo, or the next line of
// standard input (scripts). Never taken from the command line.
QString newPassword(const QString &login, QTextStream &err)
{
    // With no answer, the empty string is returned, and the caller refuses it as a password.
    const std::optional<LoginAnswer> answer = askOnTerminal({QStringLiteral("новый пароль"), login, {}, false}, err);
    return answer ? answer->password : QString();
}

// One change of a login, in one transaction, by the store's own procedure:
// it alone may make, change and remove logins, and only those of the four roles.
void manageLogin(TdmMain &dm, const QString &action, const QString &login, Rights::Role role, const QString &password)
{
    // With an empty `password`, a typed null is sent, so the procedure keeps the current secret or
    // has none to set. This is how the role and remove commands, and Windows accounts, call it.
    Connection &con = *dm.conADOMain;
    const bool postgres = con.dialect().engine() == SqlDialect::Engine::PostgreSql;
    const QVariant noText{QMetaType::fromType<QString>()};
    // SQL Server's procedure takes the hash as varbinary, which a null text would not convert to.
    QVariant secret = postgres ? noText : QVariant(QMetaType::fromType<QByteArray>());
    // The secret is derived on the client: a PostgreSQL verifier or an SQL Server hash. Only the
    // derived form is bound into the statement.
    if (!password.isEmpty()) {
        secret = postgres ? QVariant(postgresPasswordVerifier(con.database(), login, password))
                          : QVariant(sqlServerPasswordHash(password));
    }
    Transaction transaction(con);
    QSqlQuery q(con.database());
    // The four parameters have the same order in both dialects: action, login, role name, secret.
    q.prepare(postgres ? QStringLiteral("SELECT kelvra.kelvra_manage_login(?, ?, ?, ?)")
                       : QStringLiteral("EXEC dbo.Kelvra_Manage_Login ?, ?, ?, ?"));
    q.addBindValue(action);
    q.addBindValue(login);
    // Rights::Role::None becomes a null text, for the actions that do not change the role.
    q.addBindValue(role == Rights::Role::None ? noText : QVariant(RightsRepository::roleName(role)));
    q.addBindValue(secret);
    // On failure this throws before the commit, and the server's message is trimmed into the text.
    if (!q.exec())
        throw DbError(QStringLiteral("Не удалось изменить пользователя «%1»: %2").arg(login, q.lastError().text().trimmed()));
    // Releases the procedure's result before the commit.
    q.finish();
    transaction.commit();
}

} // namespace

// Matching is exact and case-sensitive, so "Admin" or " reader" give None, which the callers
// reject.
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

// The result is 70 bytes: 2 for the version, 4 for the salt and 64 for the SHA-512 digest. A salt
// of exactly 4 bytes is used as given, which makes the output repeatable. A salt of any other
// size, including none, is replaced by 4 random bytes from the system generator.
QByteArray sqlServerPasswordHash(const QString &password, QByteArray salt)
{
    // SQL Server's own form (CREATE LOGIN ... PASSWORD = 0x... HASHED): version
    // 0x0200, a 4-byte salt, SHA-512 of the UTF-16LE password and the salt.
    if (salt.size() != 4) {
        salt.resize(4);
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
    }
    // QString::utf16() is in host byte order; the form the hash expects is little-endian.
    QByteArray utf16(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            std::swap(utf16[i], utf16[i + 1]);
    }
    // The digest covers the password bytes followed by the salt, and the salt is also stored in
    // the clear after the version, so the server can repeat the hash.
    return QByteArray::fromHex("0200") + salt + QCryptographicHash::hash(utf16 + salt, QCryptographicHash::Sha512);
}

int runUserCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err)
{
    // This runs before parse, so a --password argument gets this explanation rather than the
    // generic unknown-option error, and its value is never read.
    for (const QString &a : args) {
        if (a == QLatin1String("--password") || a.startsWith(QLatin1String("--password=")))
            throw AdminUsageError{QStringLiteral("Параметра --password больше нет: пароль в командной строке видят все пользователи "
                                                 "компьютера. Введите его, когда команда спросит, или передайте одной строкой "
                                                 "на стандартный ввод.")};
    }
    const Options o = parse(args, {QStringLiteral("--role")});
    const QString verb = o.positional.value(0);
    // A login must hold at least one non-blank character, be at most 63 characters long, and
    // contain no NUL.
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
    // The connection is opened before any of the verb's checks, so a usage error in the login or
    // the role is reported only once the store is reachable.
    dm.conADOMain->connect();
    const SqlDialect::Engine engine = dm.conADOMain->dialect().engine();
    // A new password, asked once the rest is known to be right.
    auto password = [&](const QString &login, bool windowsAccount) -> std::optional<QString> {
        // An account without a password here gets an empty secret, and manageLogin then binds a
        // null.
        if (windowsAccount)
            return QString();
        const QString given = newPassword(login, err);
        if (given.isEmpty()) {
            err << QStringLiteral("Пустой пароль не принимается; пользователь «%1» не изменён.\n").arg(login);
            return std::nullopt;
        }
        return given;
    };
    // Each verb needs its exact number of positional words. "user add bob extra" matches no branch
    // and ends in the final usage error.
    if (verb == QLatin1String("add") && o.positional.size() == 2) {
        const QString login = o.positional[1];
        checkLogin(login);
        // The role is required and checked before the password is asked for, so nothing is typed
        // for a command that would fail anyway.
        if (!o.named.contains(QStringLiteral("--role")))
            throw AdminUsageError{QStringLiteral("Команде user add нужна роль: --role %1.").arg(roleWords())};
        const Rights::Role r = role(o.named.value(QStringLiteral("--role")));
        requireServer(dm);
        // SQL Server: DOMAIN\name is a Windows account, which has no password here.
        const std::optional<QString> secret = password(login, engine == SqlDialect::Engine::SqlServer && login.contains(QLatin1Char('\\')));
        if (!secret)
            return 1;
        manageLogin(dm, QStringLiteral("add"), login, r, *secret);
        out << QStringLiteral("Пользователь «%1» создан с ролью %2 (%3).\n").arg(login, o.named.value(QStringLiteral("--role")), Rights::roleText(r));
        return 0;
    }
    // The role is given positionally here, for example "user role bob archivist".
    if (verb == QLatin1String("role") && o.positional.size() == 3) {
        checkLogin(o.positional[1]);
        const Rights::Role r = role(o.positional[2]);
        requireServer(dm);
        manageLogin(dm, QStringLiteral("role"), o.positional[1], r, {});
        out << QStringLiteral("Пользователю «%1» дана роль %2 (%3).\n").arg(o.positional[1], o.positional[2], Rights::roleText(r));
        return 0;
    }
    if (verb == QLatin1String("password") && o.positional.size() == 2) {
        checkLogin(o.positional[1]);
        requireServer(dm);
        // The password command never treats the login as a Windows account, even on SQL Server
        // with a backslash in the name.
        const std::optional<QString> secret = password(o.positional[1], false);
        if (!secret)
            return 1;
        manageLogin(dm, QStringLiteral("password"), o.positional[1], Rights::Role::None, *secret);
        out << QStringLiteral("Пароль пользователя «%1» изменён.\n").arg(o.positional[1]);
        return 0;
    }
    if (verb == QLatin1String("remove") && o.positional.size() == 2) {
        checkLogin(o.positional[1]);
        requireServer(dm);
        manageLogin(dm, QStringLiteral("remove"), o.positional[1], Rights::Role::None, {});
        out << QStringLiteral("Пользователь «%1» удалён.\n").arg(o.positional[1]);
        return 0;
    }
    if (verb == QLatin1String("list") && o.positional.size() == 1) {
        requireServer(dm);
        // On PostgreSQL, only roles that can log in and are members of one of the four groups are
        // listed. On SQL Server, the members of the four database roles are listed.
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
            // A group that matches none of the role names in kRoles keeps rank 0, the reader.
            int rank = 0;
            for (int i = 0; i < 4; ++i)
                if (RightsRepository::roleName(kRoles[i]) == group)
                    rank = i;
            // For example, bob in both the clerk and the admin groups gets ranks 1 and 3, and is
            // shown as admin. QMap keeps the logins sorted.
            highest[q.value(0).toString()] = qMax(highest.value(q.value(0).toString(), 0), rank);
        }
        const char *words[] = {"reader", "clerk", "archivist", "admin"};
        for (auto it = highest.cbegin(); it != highest.cend(); ++it)
            out << it.key() << '\t' << words[it.value()] << '\t' << Rights::roleText(kRoles[it.value()]) << '\n';
        return 0;
    }
    throw AdminUsageError{QStringLiteral("Укажите: user add ЛОГИН --role РОЛЬ | user role ЛОГИН РОЛЬ | "
                                         "user password ЛОГИН | user remove ЛОГИН | user list.")};
}

int runAuditCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err)
{
    // All three options take a value. The --csv option's value is the output file path.
    const Options o = parse(args, {QStringLiteral("--since"), QStringLiteral("--login"), QStringLiteral("--csv")});
    if (!o.positional.isEmpty())
        throw AdminUsageError{QStringLiteral("Лишние аргументы команды audit: %1.").arg(o.positional.join(QLatin1Char(' ')))};
    AuditRepository::Filter filter;
    if (o.named.contains(QStringLiteral("--since"))) {
        const QString value = o.named.value(QStringLiteral("--since"));
        // Accepts 01.03.2026 first, then the ISO form 2026-03-01. Anything else is a usage error.
        QDate since = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (!since.isValid())
            since = QDate::fromString(value, Qt::ISODate);
        if (!since.isValid())
            throw AdminUsageError{QStringLiteral("Дата «%1» не распознана: укажите её как 01.03.2026.").arg(value)};
        // Entries are taken from the start of that day, in local time.
        filter.since = since.startOfDay();
    }
    // When --login is absent, an empty login goes into the filter.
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
        // Workstation names and changes come from anyone's connection: none may run as a formula.
        const QString path = o.named.value(QStringLiteral("--csv"));
        QStringList lines;
        QStringList captions;
        for (const QString &caption : header)
            captions << csvTextField(caption);
        lines << captions.join(u';');
        for (const auto &e : entries) {
            QStringList row;
            for (const QString &f : fields(e))
                row << csvTextField(f);
            lines << row.join(u';');
        }
        try {
            // The file is UTF-8 with a byte order mark, semicolon-separated, with CRLF after every
            // line including the last. The mark lets spreadsheet programs recognise the encoding.
            WholeFiles::write(path, QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        } catch (const FileWriteError &e) {
            err << e.message() << '\n';
            return 1;
        }
        out << QStringLiteral("Записей журнала: %1; сохранены в «%2».\n").arg(entries.size()).arg(path);
        return 0;
    }
    // Without --csv, the list is tab-separated on standard output, header first.
    out << header.join(u'\t') << '\n';
    for (const auto &e : entries)
        out << fields(e).join(u'\t') << '\n';
    return 0;
}

int runPurgeCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &)
{
    const Options o = parse(args, {QStringLiteral("--older-than")});
    bool ok = false;
    // A missing --older-than leaves an empty value, which fails toInt and so gives the usage
    // error. Zero days is accepted.
    const int days = o.named.value(QStringLiteral("--older-than")).toInt(&ok);
    if (!o.positional.isEmpty() || !ok || days < 0)
        throw AdminUsageError{QStringLiteral("Укажите срок в днях: purge --older-than ДНЕЙ.")};
    dm.conADOMain->connect();
    RecycleBinRepository bin(*dm.conADOMain);
    // The purge is done by RecycleBinRepository, and its counts of documents and pages are echoed
    // back.
    const RecycleBinRepository::Purged purged = bin.purge(days);
    out << QStringLiteral("Из корзины удалено навсегда: документов %1, страниц %2 (удалённых более %3 дн. назад).\n")
               .arg(purged.documents).arg(purged.pages).arg(days);
    return 0;
}
