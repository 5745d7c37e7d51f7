/*
 * Parses the kelvra-admin command line and hands each command to its handler, turning usage
 * mistakes, database errors and other exceptions into exit codes. Admin::run first sweeps global
 * options out of the arguments wherever they stand, leaving the command and its own arguments,
 * then checks that options match the command and calls a private method or a function of another
 * admin module. Connection settings come from --store or the settings file; signedIn asks for
 * credentials once and keeps them, and connect builds a single TdmMain on first use and reuses it
 * for the main or the update connection. runAdmin wraps the whole run: exit code 2 with the help
 * text for usage errors, 1 for database and other errors.
 */
#include "AdminCommands.h"

#include "AdminStore.h"
#include "ArchiveCommands.h"
#include "BackupCommands.h"
#include "DemoData.h"
#include "OcrCommand.h"
#include "OfficeData.h"
#include "PersonnelImport.h"
#include "PostgresSchema.h"
#include "ReplicaCheck.h"
#include "UserCommands.h"
#include "update/FileVersion.h"
#include "update/UpdateRules.h"
#include "records/TdmMain.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/EventLog.h"
#include "data/SchemaVersion.h"
#include "login/TerminalLogin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Help text, printed for --help and again after the message of every usage error.
const char *const Usage =
    "Использование: kelvra-admin КОМАНДА [параметры]\n"
    "\n"
    "Команды:\n"
    "  init                           создать встроенное хранилище или схему в пустой базе PostgreSQL\n"
    "                                 (для SQL Server: где лежат сценарии)\n"
    "  demo [--office]                заполнить пустое хранилище демонстрационными данными\n"
    "                                 (--office: десять лет работы отдела, несколько ГБ)\n"
    "  upgrade                        обновить схему базы данных до версии этой программы\n"
    "  import-personnel ФАЙЛ [--encoding КОДИРОВКА]\n"
    "                                 загрузить сотрудников из CSV: таб. №; Ф.И.О.; подразделение\n"
    "                                 (UTF-8 или Windows-1251; иную кодировку назовите: --encoding KOI8-R)\n"
    "  category list                  показать категории документов\n"
    "  category add ГРУППА НАЗВАНИЕ   добавить категорию в группу (по названию или номеру)\n"
    "  category rename НОМЕР НАЗВАНИЕ\n"
    "                                 переименовать категорию\n"
    "  publish ФАЙЛ [--version ВЕРСИЯ] [--name ИМЯ]\n"
    "                                 опубликовать сборку программы для самообновления\n"
    "  ocr [--since ДАТА] [--jobs N]  распознать текст страниц, у которых его ещё нет\n"
    "  user add ЛОГИН --role reader|clerk|archivist|admin\n"
    "                                 создать пользователя сервера с ролью (пароль вводится\n"
    "                                 на терминале без отображения или первой строкой\n"
    "                                 стандартного ввода)\n"
    "  user role ЛОГИН РОЛЬ           дать пользователю другую роль (прежние права снимаются)\n"
    "  user password ЛОГИН            задать пользователю новый пароль\n"
    "  user remove ЛОГИН              удалить пользователя\n"
    "  user list                      пользователи программы и их роли\n"
    "  audit [--since ДАТА] [--login ЛОГИН] [--csv ФАЙЛ]\n"
    "                                 журнал изменений, новые записи первыми\n"
    "  purge --older-than ДНЕЙ        удалить из корзины навсегда удалённое раньше этого срока\n"
    "  export-archive ПАПКА           выгрузить все документы в новую папку: страницы как они хранятся,\n"
    "                                 document.json у каждого документа и index.csv для всего архива\n"
    "  import-archive ПАПКА           загрузить такой архив в хранилище, где ещё нет документов\n"
    "  backup ПАПКА [--keep 7d,4w]    резервная копия работающего хранилища с описью, проверенная\n"
    "                                 (--keep: ПАПКА — папка копий; оставить по копии на 7 дней и 4 недели)\n"
    "  verify КОПИЯ                   проверить копию: целостность, число строк, страницы\n"
    "  restore КОПИЯ                  восстановить копию в пустую папку (--store) или пустую базу (--config)\n"
    "  check                          полная проверка целостности встроенного хранилища\n"
    "  replica-check                  серверы Server= по одному: основной или резервный, отставание\n"
    "                                 резервного и версия схемы (код 1: нет основного или версии разные)\n"
    "\n"
    "Общие параметры:\n"
    "  --config ФАЙЛ   файл настроек подключения (как у программы)\n"
    "  --store ПАПКА   встроенное хранилище в этой папке\n"
    "  --login ЛОГИН   (перед командой) войти на сервер под этим логином вместо Login= файла настроек\n"
    "  --help          эта справка\n"
    "  --version       версия kelvra-admin\n";

// Thrown for any mistake on the command line; runAdmin prints its message followed by Usage and
// exits with code 2. Usage errors of the backup and other admin modules are rethrown as this type
// so they end the same way.
struct UsageError {
    QString message;
};

// Holds the options that run collects before dispatch and the connection state shared by all
// command handlers, which is built lazily.
class Admin {
public:
    Admin(QTextStream &out, QTextStream &err) : m_out(out), m_err(err) {}

    int run(const QStringList &arguments);

private:
    // Settings for this run: --store takes precedence over the settings file.
    ConnectionSettings settings() const;
    // The settings with the administrator signed in to the server (asked once).
    ConnectionSettings signedIn();
    // Returns the one TdmMain of this run, opening the update connection when update is true and
    // the main one otherwise.
    TdmMain &connect(bool update = false);
    int init();
    int demo();
    int upgrade();
    int importPersonnel(const QStringList &args);
    int category(const QStringList &args);
    int publish(const QStringList &args);
    // Opens a command's file for reading; says why not and returns false.
    bool openInput(QFile &file);

    QTextStream &m_out;
    QTextStream &m_err;
    QString m_config;
    QString m_store;
    QString m_login;
    // Filled from --version and --name; run rejects them for any command but publish.
    QString m_publishVersion;
    QString m_publishName;
    bool m_office = false;
    // Set by run from the command name before dispatch, so that settings() knows whether a missing
    // store folder may be created.
    bool m_makesStore = false;
    QString m_encoding;
    // Created by the first connect() and kept for the rest of the run.
    std::unique_ptr<TdmMain> m_dm;
    // Empty until the first signedIn(); from then on every caller gets the same credentials
    // without a second prompt.
    std::optional<ConnectionSettings> m_signedIn;
};

ConnectionSettings Admin::settings() const
{
    // With --store the settings file is not read at all and --login has no effect.
    if (!m_store.isEmpty()) {
        ConnectionSettings s;
        s.storeFolder = QDir(m_store).absolutePath();
        return s;
    }
    // Only init and demo make a store where Store= names a folder not there yet.
    ConnectionSettings s = ConnectionSettings::load(m_config, m_makesStore ? ConnectionSettings::StoreFolder::MayBeCreated
                                                                           : ConnectionSettings::StoreFolder::MustExist);
    // A login given on the command line replaces Login= only for a server; the embedded store has
    // no server login.
    if (!m_login.isEmpty() && s.isServer())
        s.login = m_login;
    return s;
}

ConnectionSettings Admin::signedIn()
{
    // The password from the settings file, the keyring, or standard input.
    if (!m_signedIn)
        m_signedIn = signInOnTerminal(settings(), m_err);
    return *m_signedIn;
}

TdmMain &Admin::connect(bool update)
{
    // Only the first call configures; later calls with a different update flag reuse the same
    // configured TdmMain.
    if (!m_dm) {
        m_dm = std::make_unique<TdmMain>();
        m_dm->configure(signedIn());
    }
    if (update)
        m_dm->conADOUpdate->connect();
    else
        m_dm->conADOMain->connect();
    return *m_dm;
}

// Example: "--config a.ini user add ivan --role clerk" gives m_config = a.ini and leaves rest =
// user, add, ivan, --role, clerk.
int Admin::run(const QStringList &arguments)
{
    // Global options may stand anywhere; what is left is the command and its arguments.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Accepts both "--name=value" and "--name value"; the second form consumes the next
        // argument by advancing i, and a name at the very end is a usage error.
        auto value = [&](const QString &name) {
            if (a.startsWith(name + QLatin1Char('=')))
                return a.mid(name.size() + 1);
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("Параметру %1 нужно значение.").arg(name)};
            return arguments[++i];
        };
        // Help is answered at once, even when other arguments are wrong or no command is given.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            m_out << QString::fromUtf8(Usage);
            return 0;
        }
        // These global options are matched before the pass-through branches below, so they are
        // taken as global even when they follow a command.
        if (a == QLatin1String("--config") || a.startsWith(QLatin1String("--config=")))
            m_config = value(QStringLiteral("--config"));
        else if (a == QLatin1String("--store") || a.startsWith(QLatin1String("--store=")))
            m_store = value(QStringLiteral("--store"));
        else if ((a == QLatin1String("--login") || a.startsWith(QLatin1String("--login="))) && rest.isEmpty())
            m_login = value(QStringLiteral("--login"));   // after the command it is the command's (audit --login)
        else if (a == QLatin1String("--office"))
            m_office = true;
        else if (a == QLatin1String("--encoding") || a.startsWith(QLatin1String("--encoding=")))
            m_encoding = value(QStringLiteral("--encoding"));
        else if (a == QLatin1String("--name") || a.startsWith(QLatin1String("--name=")))
            m_publishName = value(QStringLiteral("--name"));
        else if (a == QLatin1String("--version") || a.startsWith(QLatin1String("--version="))) {
            // Without a command it asks for our version; with publish it gives the build's.
            if (rest.isEmpty() && !a.contains(QLatin1Char('=')) && (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1Char('-')))) {
                m_out << "kelvra-admin " << KELVRA_VERSION << "\n";
                return 0;
            }
            m_publishVersion = value(QStringLiteral("--version"));
        } else if ((a.startsWith(QLatin1String("--")) && QStringList{QStringLiteral("user"), QStringLiteral("audit"), QStringLiteral("purge")}
                                                              .contains(rest.value(0)))
                   || (isBackupOption(a) && rest.value(0) == QLatin1String("backup"))) {
            // Their own options, read by the command.
            rest << a;
            // An option with '=' already carries its value, so nothing more is taken.
            if (!a.contains(QLatin1Char('=')) && i + 1 < arguments.size())
                rest << arguments[++i];
        } else if (isOcrOption(a) && rest.value(0) == QLatin1String("ocr")) {
            rest << a;
            if (!a.contains(QLatin1Char('=')) && i + 1 < arguments.size())
                rest << arguments[++i];
        } else if (a.startsWith(QLatin1String("--")))
            throw UsageError{QStringLiteral("Неизвестный параметр %1.").arg(a)};
        else
            rest << a;
    }
    if (rest.isEmpty())
        throw UsageError{QStringLiteral("Не указана команда.")};
    const QString command = rest.takeFirst();
    // Only these commands may name a store folder that does not exist yet.
    m_makesStore = command == QLatin1String("init") || command == QLatin1String("demo") || command == QLatin1String("restore");
    // Options kept for one command are refused with any other, so a misplaced one is reported
    // instead of being silently ignored.
    if (command != QLatin1String("publish") && (!m_publishVersion.isEmpty() || !m_publishName.isEmpty()))
        throw UsageError{QStringLiteral("Параметры --version и --name относятся только к команде publish.")};
    if (command != QLatin1String("import-personnel") && !m_encoding.isEmpty())
        throw UsageError{QStringLiteral("Параметр --encoding относится только к команде import-personnel.")};
    // init, demo, upgrade and replica-check take no arguments; with extra arguments they fall
    // through to the final error.
    if (command == QLatin1String("init") && rest.isEmpty())
        return init();
    if (command != QLatin1String("demo") && m_office)
        throw UsageError{QStringLiteral("Параметр --office относится только к команде demo.")};
    if (command == QLatin1String("demo") && rest.isEmpty())
        return demo();
    if (command == QLatin1String("upgrade") && rest.isEmpty())
        return upgrade();
    if (command == QLatin1String("import-personnel"))
        return importPersonnel(rest);
    if (command == QLatin1String("category"))
        return category(rest);
    if (command == QLatin1String("publish"))
        return publish(rest);
    // ocr gets signed-in settings instead of a connection.
    if (command == QLatin1String("ocr"))
        return runOcrCommand(signedIn(), rest, m_out, m_err);
    if (isBackupCommand(command)) {
        // The backup commands receive callbacks, so they sign in or connect only if and when they
        // need to.
        BackupContext context{[this] { return signedIn(); }, [this]() -> TdmMain & { return connect(); }, m_out, m_err};
        try {
            return runBackupCommand(command, rest, context);
        } catch (const BackupUsageError &e) {
            throw UsageError{e.message};
        }
    }
    if (command == QLatin1String("replica-check") && rest.isEmpty()) {
        // Signed in on whichever server answers: the check must run with the primary gone too.
        ConnectionSettings anyServer = settings();
        // Without this the settings would lead to the writable server only.
        anyServer.writableServerOnly = false;
        return runReplicaCheck(signInOnTerminal(anyServer, m_err), m_out);
    }
    // These handlers report their own usage errors as AdminUsageError, converted here so runAdmin
    // prints the help text for them too.
    try {
        if (command == QLatin1String("user"))
            return runUserCommand(connect(), rest, m_out, m_err);
        if (command == QLatin1String("audit"))
            return runAuditCommand(connect(), rest, m_out, m_err);
        if (command == QLatin1String("purge"))
            return runPurgeCommand(connect(), rest, m_out, m_err);
        if (command == QLatin1String("export-archive"))
            return runExportArchive(*connect().conADOMain, rest, m_out, m_err);
        if (command == QLatin1String("import-archive"))
            return runImportArchive(*connect().conADOMain, rest, m_out, m_err);
    } catch (const AdminUsageError &e) {
        throw UsageError{e.message};
    }
    // Reached by an unknown command or by a known one with arguments it does not take; "init x" is
    // reported as "init x".
    throw UsageError{QStringLiteral("Неизвестная команда или лишние аргументы: %1.").arg((QStringList{command} + rest).join(QLatin1Char(' ')))};
}

// Acts by the driver in the settings: creates the PostgreSQL schema through a signed-in
// connection, only explains how SQL Server databases are made, or makes the embedded store.
int Admin::init()
{
    const ConnectionSettings s = settings();
    if (s.driver == ConnectionSettings::Driver::PostgreSql) {
        m_out << createPostgresSchema(signedIn());
        return 0;
    }
    if (s.driver == ConnectionSettings::Driver::SqlServer) {
        // The scripts are looked for beside the installed program first, then at the path fixed at
        // build time; the first that exists is shown with its canonical path.
        QStringList places = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/kelvra/mssql")),
                              QStringLiteral(KELVRA_DB_DIR "/mssql")};
        QString found;
        for (const QString &p : places) {
            if (QFileInfo::exists(p)) {
                found = QDir(p).canonicalPath();
                break;
            }
        }
        m_out << QStringLiteral("Базы SQL Server создаёт администратор сервера сценариями 01_Kelvra.sql, "
                                "02_Quorin.sql (если базы Quorin ещё нет), 03_Production.sql, 04_Quorin_grant.sql, "
                                "05_Audit.sql (журнал изменений баз Quorin и Production) и 06_Roles.sql (роли пользователей)")
              << (found.isEmpty() ? QString() : QStringLiteral(" из папки %1").arg(found))
              << QStringLiteral(",\nнапример: sqlcmd -S ") << s.server
              << QStringLiteral(" -E -b -f 65001 -v OperatorPassword=\"пароль\" -i 01_Kelvra.sql\n");
        return 0;
    }
    // Checked before ensure() so the message can tell an existing store from a new one.
    const bool existed = QFileInfo::exists(EmbeddedStore::kelvraFile(s.storeFolder));
    EmbeddedStore::ensure(s.storeFolder);
    m_out << (existed ? QStringLiteral("Хранилище уже есть: ") : QStringLiteral("Хранилище создано: "))
          << QDir::toNativeSeparators(s.storeFolder) << "\n";
    return 0;
}

int Admin::demo()
{
    // Filling makes the store first where there is none.
    if (const ConnectionSettings s = settings(); !s.isServer())
        EmbeddedStore::ensure(s.storeFolder);
    TdmMain &dm = connect();
    // --office chooses the large data set.
    const DemoCounts c = m_office ? fillOffice(*dm.conADOMain) : fillDemo(*dm.conADOMain);
    m_out << QStringLiteral("Демонстрационные данные добавлены: документов %1 (страниц %2), сотрудников %3, "
                            "типов списков %4, записей списков %5.\n")
                 .arg(c.documents).arg(c.pages).arg(c.employees).arg(c.listTypes).arg(c.listRecords);
    return 0;
}

int Admin::upgrade()
{
    // The embedded store upgrades itself when it is opened; a server only here,
    // with a login allowed to create indexes and tables.
    TdmMain &dm = connect();
    Connection &con = *dm.conADOMain;
    // The embedded store reports the version it found when it was opened and upgraded itself.
    int found = con.schemaVersionFound();
    if (con.dialect().engine() != SqlDialect::Engine::Sqlite)
        found = SchemaVersion::upgrade(con.database(), con.dialect().engine(), con.storeName());
    if (found >= SchemaVersion::current())
        m_out << QStringLiteral("База данных %1 уже версии %2.\n").arg(con.storeName()).arg(SchemaVersion::current());
    else
        m_out << QStringLiteral("База данных %1 обновлена с версии %2 до версии %3.\n")
                     .arg(con.storeName()).arg(found).arg(SchemaVersion::current());
    // Servers whose schema was below version 6 are told that init creates and updates the user
    // roles.
    if (found < 6 && con.dialect().engine() != SqlDialect::Engine::Sqlite)
        m_out << QStringLiteral("Роли пользователей (читатель, делопроизводитель, архивариус, администратор) и их права "
                                "создаёт и обновляет команда kelvra-admin init.\n");
    return 0;
}

bool Admin::openInput(QFile &file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    m_err << QStringLiteral("Не удалось открыть файл «%1»: %2\n").arg(file.fileName(), file.errorString());
    return false;
}

int Admin::importPersonnel(const QStringList &args)
{
    if (args.size() != 1)
        throw UsageError{QStringLiteral("Команде import-personnel нужен один файл.")};
    QFile file(args[0]);
    // The file is opened before connect(), so a missing file fails without asking for a password.
    if (!openInput(file))
        return 1;
    // The file is read line by line, twice at most: once for its encoding, once for its rows.
    const QString encoding = m_encoding.isEmpty() ? detectPersonnelEncoding(file) : m_encoding;
    PersonnelReader reader(file, encoding);
    // Each rejected line is reported with its number, reason and text while the import goes on.
    reader.onRejected = [this](const RejectedLine &r) {
        m_err << QStringLiteral("Строка %1 пропущена: %2: %3\n").arg(r.line).arg(r.reason, r.text);
    };
    TdmMain &dm = connect();
    const ImportCounts c = ::importPersonnel(*dm.conADOMain, reader);
    // A file with no usable line is a failure and nothing is reported as loaded.
    if (c.inserted + c.updated + c.unchanged == 0) {
        m_err << QStringLiteral("В файле нет ни одной годной строки; ничего не загружено.\n");
        return 1;
    }
    if (!reader.header().isEmpty())
        m_out << QStringLiteral("Первая строка — названия столбцов, пропущена: %1\n").arg(reader.header());
    // Printed only when the encoding was detected rather than given with --encoding.
    if (m_encoding.isEmpty() && encoding != QLatin1String("UTF-8"))
        m_out << QStringLiteral("Файл не в кодировке UTF-8: прочитан как %1, определено по его русским буквам.\n").arg(encoding);
    m_out << QStringLiteral("Файл прочитан как %1. Добавлено: %2, обновлено: %3, без изменений: %4, пропущено строк: %5.\n")
                 .arg(reader.encoding()).arg(c.inserted).arg(c.updated).arg(c.unchanged).arg(reader.rejectedCount());
    // Exit code 1 whenever any line was skipped, even if others were loaded.
    return reader.rejectedCount() == 0 ? 0 : 1;
}

int Admin::category(const QStringList &args)
{
    if (args.isEmpty())
        throw UsageError{QStringLiteral("Укажите: category list | add ГРУППА НАЗВАНИЕ | rename НОМЕР НАЗВАНИЕ.")};
    const QString verb = args[0];
    if (verb == QLatin1String("list") && args.size() == 1) {
        TdmMain &dm = connect();
        // The LEFT JOIN keeps categories without a group; their group column prints empty.
        const auto rows = AdminStatement(*dm.conADOMain, QStringLiteral(
                              "SELECT c.IdCategory, g.GroupName, c.CategoryName FROM dbo.Kelvra_Prikaz_Categories c "
                              "LEFT JOIN dbo.Kelvra_Prikaz_Groups g ON g.IdGroup = c.IdGroup ORDER BY c.IdCategory")).rows();
        for (const auto &row : rows)
            m_out << row.value(0).toString() << '\t' << row.value(1).toString() << '\t' << row.value(2).toString() << '\n';
        return 0;
    }
    // Names are limited to 100 characters, the same length given to the text parameter that stores
    // them.
    auto checkName = [](const QString &name) {
        if (name.trimmed().isEmpty())
            throw UsageError{QStringLiteral("Название категории не может быть пустым.")};
        if (name.size() > 100)
            throw UsageError{QStringLiteral("Название категории длиннее 100 символов.")};
    };
    if (verb == QLatin1String("add") && args.size() == 3) {
        checkName(args[2]);
        TdmMain &dm = connect();
        Connection &con = *dm.conADOMain;
        bool numeric = false;
        // A group given as digits is looked up by its number, anything else by its name; "3" finds
        // group 3, not a group named "3".
        const int groupId = args[1].toInt(&numeric);
        const QVariant group = numeric
            ? AdminStatement(con, QStringLiteral("SELECT IdGroup FROM dbo.Kelvra_Prikaz_Groups WHERE IdGroup = :g")).param(intParam("g"), groupId).scalar()
            : AdminStatement(con, QStringLiteral("SELECT IdGroup FROM dbo.Kelvra_Prikaz_Groups WHERE GroupName = :g")).param(textParam("g"), args[1]).scalar();
        if (group.isNull()) {
            m_err << QStringLiteral("Группа «%1» не найдена.\n").arg(args[1]);
            return 1;
        }
        // Reading the largest number and inserting the next one share one transaction.
        Transaction transaction(con);
        // The new number follows the largest one in use: with categories 1, 2 and 5 it is 6, with
        // none it is 1.
        const int id = AdminStatement(con, QStringLiteral("SELECT COALESCE(MAX(IdCategory), 0) + 1 FROM dbo.Kelvra_Prikaz_Categories")).scalar().toInt();
        AdminStatement(con, QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (:i, :n, :g)"))
            .param(intParam("i"), id)
            .param(textParam("n", 100), args[2])
            .param(intParam("g"), group)
            .execute();
        transaction.commit();
        m_out << QStringLiteral("Категория %1 «%2» добавлена.\n").arg(id).arg(args[2]);
        return 0;
    }
    if (verb == QLatin1String("rename") && args.size() == 3) {
        checkName(args[2]);
        bool numeric = false;
        const int id = args[1].toInt(&numeric);
        // The number is checked before connecting, so a bad one costs no sign-in.
        if (!numeric)
            throw UsageError{QStringLiteral("Номер категории «%1» не является числом.").arg(args[1])};
        TdmMain &dm = connect();
        const int changed = AdminStatement(*dm.conADOMain, QStringLiteral("UPDATE dbo.Kelvra_Prikaz_Categories SET CategoryName = :n WHERE IdCategory = :i"))
                                .param(textParam("n", 100), args[2])
                                .param(intParam("i"), id)
                                .execute();
        // An UPDATE matching no row means no category has that number.
        if (changed == 0) {
            m_err << QStringLiteral("Категория %1 не найдена.\n").arg(id);
            return 1;
        }
        m_out << QStringLiteral("Категория %1 переименована в «%2».\n").arg(id).arg(args[2]);
        return 0;
    }
    throw UsageError{QStringLiteral("Неверная команда category: %1.").arg(args.join(QLatin1Char(' ')))};
}

int Admin::publish(const QStringList &args)
{
    if (args.size() != 1)
        throw UsageError{QStringLiteral("Команде publish нужен один файл программы.")};
    QFile file(args[0]);
    if (!openInput(file))
        return 1;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        m_err << QStringLiteral("Файл «%1» пуст.\n").arg(args[0]);
        return 1;
    }
    // Workstations install only an executable of their own platform that carries
    // the version of its row; refuse here what they would refuse, or reinstall for ever.
    const ExecutableKind kind = executableKind(bytes.left(4096));
    if (kind.format == ExecutableKind::Format::None) {
        m_err << QStringLiteral("Файл «%1» не является программой (ни ELF, ни PE); ничего не опубликовано.\n").arg(args[0]);
        return 1;
    }
    const QString carried = fileVersionOfBytes(bytes);
    // The version reader reads the kind of file of the platform it runs on.
#ifdef Q_OS_WIN
    const bool readable = kind.format == ExecutableKind::Format::Pe;
#else
    const bool readable = kind.format == ExecutableKind::Format::Elf;
#endif
    // A version given with --version must agree with the one the file carries.
    if (!carried.isEmpty() && !m_publishVersion.isEmpty() && m_publishVersion != carried) {
        m_err << QStringLiteral("Файл «%1» несёт версию %2, а указана --version %3; ничего не опубликовано.\n")
                     .arg(args[0], carried, m_publishVersion);
        return 1;
    }
    // A file of this platform's own kind that carries no version is refused.
    if (carried.isEmpty() && readable) {
        m_err << QStringLiteral("В файле «%1» нет сведений о версии: рабочие места устанавливали бы его при каждом запуске; "
                                "ничего не опубликовано.\n").arg(args[0]);
        return 1;
    }
    // The carried version wins; only a file of another platform takes its version from --version,
    // and without one it is refused.
    const QString version = carried.isEmpty() ? m_publishVersion : carried;
    if (version.isEmpty()) {
        m_err << QStringLiteral("Версию программы для другой платформы (%1) здесь не прочитать; укажите её: --version 1.0.0.36\n")
                     .arg(kind.describe());
        return 1;
    }
    // The name defaults to the one GetExeBaseName derives from the file name and must fit the 50
    // characters of the Prog_Name parameter.
    const QString name = m_publishName.isEmpty() ? GetExeBaseName(QFileInfo(args[0]).fileName()) : m_publishName;
    if (name.isEmpty() || name.size() > 50) {
        m_err << QStringLiteral("Недопустимое имя программы «%1».\n").arg(name);
        return 1;
    }
    // Builds go through the update connection, not the main one.
    TdmMain &dm = connect(true);
    Connection &con = *dm.conADOUpdate;
    // Delete and insert share a transaction, so each name keeps exactly one published row and a
    // failed insert leaves the old build in place.
    Transaction transaction(con);
    AdminStatement(con, QStringLiteral("DELETE FROM Prog_Update WHERE Prog_Name = :n")).param(textParam("n", 50), name).execute();
    AdminStatement(con, QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES (:n, :v, :e)"))
        .param(textParam("n", 50), name)
        .param(textParam("v", 50), version)
        .param(blobParam("e"), bytes)
        .execute();
    transaction.commit();
    m_out << QStringLiteral("Опубликована программа %1 версии %2 (%3 байт).\n").arg(name, version).arg(bytes.size());
    return 0;
}

} // namespace

// Entry point of the admin tool; returns the process exit code: 0 on success, 1 for failures, 2
// for usage errors.
int runAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Admin admin(out, err);
    try {
        return admin.run(arguments);
    } catch (const UsageError &e) {
        err << e.message << "\n\n" << QString::fromUtf8(Usage);
        return 2;
    } catch (const DbError &e) {
        // Database errors are also written to the event log, unlike the other errors.
        err << e.message() << "\n";
        // The log keeps what went wrong for whoever looks later (a background run has no terminal).
        EventLog::write(QStringLiteral("kelvra-admin: ") + e.message());
        return 1;
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
