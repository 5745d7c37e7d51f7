#include "AdminCommands.h"

#include "AdminStore.h"
#include "DemoData.h"
#include "PersonnelImport.h"
#include "PostgresSchema.h"
#include "app/FileVersion.h"
#include "data/DataModuleMain.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char *const Usage =
    "Использование: kelvra-admin КОМАНДА [параметры]\n"
    "\n"
    "Команды:\n"
    "  init                           создать встроенное хранилище или схему в пустой базе PostgreSQL\n"
    "                                 (для SQL Server: где лежат сценарии)\n"
    "  demo                           заполнить пустое хранилище демонстрационными данными\n"
    "  import-personnel ФАЙЛ          загрузить сотрудников из CSV: таб. №; Ф.И.О.; подразделение\n"
    "  category list                  показать категории документов\n"
    "  category add ГРУППА НАЗВАНИЕ   добавить категорию в группу (по названию или номеру)\n"
    "  category rename НОМЕР НАЗВАНИЕ переименовать категорию\n"
    "  publish ФАЙЛ [--version ВЕРСИЯ] [--name ИМЯ]\n"
    "                                 опубликовать сборку программы для самообновления\n"
    "\n"
    "Общие параметры:\n"
    "  --config ФАЙЛ   файл настроек подключения (как у программы)\n"
    "  --store ПАПКА   встроенное хранилище в этой папке\n"
    "  --help          эта справка\n"
    "  --version       версия kelvra-admin\n";

struct UsageError {
    QString message;
};

class Admin {
public:
    Admin(QTextStream &out, QTextStream &err) : m_out(out), m_err(err) {}

    int run(const QStringList &arguments);

private:
    ConnectionSettings settings() const;
    TdmMain &connect(bool update = false);
    int init();
    int demo();
    int importPersonnel(const QStringList &args);
    int category(const QStringList &args);
    int publish(const QStringList &args);

    QTextStream &m_out;
    QTextStream &m_err;
    QString m_config;
    QString m_store;
    QString m_publishVersion;
    QString m_publishName;
    std::unique_ptr<TdmMain> m_dm;
};

ConnectionSettings Admin::settings() const
{
    if (!m_store.isEmpty()) {
        ConnectionSettings s;
        s.storeFolder = QDir(m_store).absolutePath();
        return s;
    }
    return ConnectionSettings::load(m_config);
}

TdmMain &Admin::connect(bool update)
{
    if (!m_dm) {
        m_dm = std::make_unique<TdmMain>();
        m_dm->configure(settings());
    }
    if (update)
        m_dm->conADOUpdate->connect();
    else
        m_dm->conADOMain->connect();
    return *m_dm;
}

int Admin::run(const QStringList &arguments)
{
    // Global options may stand anywhere; what is left is the command and its arguments.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        auto value = [&](const QString &name) {
            if (a.startsWith(name + QLatin1Char('=')))
                return a.mid(name.size() + 1);
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("Параметру %1 нужно значение.").arg(name)};
            return arguments[++i];
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            m_out << QString::fromUtf8(Usage);
            return 0;
        }
        if (a == QLatin1String("--config") || a.startsWith(QLatin1String("--config=")))
            m_config = value(QStringLiteral("--config"));
        else if (a == QLatin1String("--store") || a.startsWith(QLatin1String("--store=")))
            m_store = value(QStringLiteral("--store"));
        else if (a == QLatin1String("--name") || a.startsWith(QLatin1String("--name=")))
            m_publishName = value(QStringLiteral("--name"));
        else if (a == QLatin1String("--version") || a.startsWith(QLatin1String("--version="))) {
            // Without a command it asks for our version; with publish it gives the build's.
            if (rest.isEmpty() && !a.contains(QLatin1Char('=')) && (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1Char('-')))) {
                m_out << "kelvra-admin " << KELVRA_VERSION << "\n";
                return 0;
            }
            m_publishVersion = value(QStringLiteral("--version"));
        } else if (a.startsWith(QLatin1String("--")))
            throw UsageError{QStringLiteral("Неизвестный параметр %1.").arg(a)};
        else
            rest << a;
    }
    if (rest.isEmpty())
        throw UsageError{QStringLiteral("Не указана команда.")};
    const QString command = rest.takeFirst();
    if (command != QLatin1String("publish") && (!m_publishVersion.isEmpty() || !m_publishName.isEmpty()))
        throw UsageError{QStringLiteral("Параметры --version и --name относятся только к команде publish.")};
    if (command == QLatin1String("init") && rest.isEmpty())
        return init();
    if (command == QLatin1String("demo") && rest.isEmpty())
        return demo();
    if (command == QLatin1String("import-personnel"))
        return importPersonnel(rest);
    if (command == QLatin1String("category"))
        return category(rest);
    if (command == QLatin1String("publish"))
        return publish(rest);
    throw UsageError{QStringLiteral("Неизвестная команда или лишние аргументы: %1.").arg((QStringList{command} + rest).join(QLatin1Char(' ')))};
}

int Admin::init()
{
    const ConnectionSettings s = settings();
    if (s.driver == ConnectionSettings::Driver::PostgreSql) {
        m_out << createPostgresSchema(s);
        return 0;
    }
    if (s.driver == ConnectionSettings::Driver::SqlServer) {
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
                                "02_Quorin.sql (если базы Quorin ещё нет), 03_Production.sql и 04_Quorin_grant.sql")
              << (found.isEmpty() ? QString() : QStringLiteral(" из папки %1").arg(found))
              << QStringLiteral(",\nнапример: sqlcmd -S ") << s.server
              << QStringLiteral(" -E -b -f 65001 -v OperatorPassword=\"пароль\" -i 01_Kelvra.sql\n");
        return 0;
    }
    const bool existed = QFileInfo::exists(EmbeddedStore::kelvraFile(s.storeFolder));
    EmbeddedStore::ensure(s.storeFolder);
    m_out << (existed ? QStringLiteral("Хранилище уже есть: ") : QStringLiteral("Хранилище создано: "))
          << QDir::toNativeSeparators(s.storeFolder) << "\n";
    return 0;
}

int Admin::demo()
{
    TdmMain &dm = connect();
    const DemoCounts c = fillDemo(*dm.conADOMain);
    m_out << QStringLiteral("Демонстрационные данные добавлены: документов %1 (страниц %2), сотрудников %3, "
                            "типов списков %4, записей списков %5.\n")
                 .arg(c.documents).arg(c.pages).arg(c.employees).arg(c.listTypes).arg(c.listRecords);
    return 0;
}

int Admin::importPersonnel(const QStringList &args)
{
    if (args.size() != 1)
        throw UsageError{QStringLiteral("Команде import-personnel нужен один файл.")};
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly)) {
        m_err << QStringLiteral("Не удалось открыть файл «%1»: %2\n").arg(args[0], file.errorString());
        return 1;
    }
    const PersonnelFile parsed = parsePersonnel(file.readAll());
    for (const RejectedLine &r : parsed.rejected)
        m_err << QStringLiteral("Строка %1 пропущена: %2: %3\n").arg(r.line).arg(r.reason, r.text);
    if (parsed.rows.isEmpty()) {
        m_err << QStringLiteral("В файле нет ни одной годной строки; ничего не загружено.\n");
        return 1;
    }
    TdmMain &dm = connect();
    const ImportCounts c = ::importPersonnel(*dm.conADOMain, parsed.rows);
    m_out << QStringLiteral("Файл прочитан как %1. Добавлено: %2, обновлено: %3, без изменений: %4, пропущено строк: %5.\n")
                 .arg(parsed.encoding).arg(c.inserted).arg(c.updated).arg(c.unchanged).arg(parsed.rejected.size());
    return parsed.rejected.isEmpty() ? 0 : 1;
}

int Admin::category(const QStringList &args)
{
    if (args.isEmpty())
        throw UsageError{QStringLiteral("Укажите: category list | add ГРУППА НАЗВАНИЕ | rename НОМЕР НАЗВАНИЕ.")};
    const QString verb = args[0];
    if (verb == QLatin1String("list") && args.size() == 1) {
        TdmMain &dm = connect();
        const auto rows = AdminStatement(*dm.conADOMain, QStringLiteral(
                              "SELECT c.IdCategory, g.GroupName, c.CategoryName FROM dbo.Kelvra_Prikaz_Categories c "
                              "LEFT JOIN dbo.Kelvra_Prikaz_Groups g ON g.IdGroup = c.IdGroup ORDER BY c.IdCategory")).rows();
        for (const auto &row : rows)
            m_out << row.value(0).toString() << '\t' << row.value(1).toString() << '\t' << row.value(2).toString() << '\n';
        return 0;
    }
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
        const int groupId = args[1].toInt(&numeric);
        const QVariant group = numeric
            ? AdminStatement(con, QStringLiteral("SELECT IdGroup FROM dbo.Kelvra_Prikaz_Groups WHERE IdGroup = :g")).param(intParam("g"), groupId).scalar()
            : AdminStatement(con, QStringLiteral("SELECT IdGroup FROM dbo.Kelvra_Prikaz_Groups WHERE GroupName = :g")).param(textParam("g"), args[1]).scalar();
        if (group.isNull()) {
            m_err << QStringLiteral("Группа «%1» не найдена.\n").arg(args[1]);
            return 1;
        }
        AdminTransaction transaction(con);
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
        if (!numeric)
            throw UsageError{QStringLiteral("Номер категории «%1» не является числом.").arg(args[1])};
        TdmMain &dm = connect();
        const int changed = AdminStatement(*dm.conADOMain, QStringLiteral("UPDATE dbo.Kelvra_Prikaz_Categories SET CategoryName = :n WHERE IdCategory = :i"))
                                .param(textParam("n", 100), args[2])
                                .param(intParam("i"), id)
                                .execute();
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
    if (!file.open(QIODevice::ReadOnly)) {
        m_err << QStringLiteral("Не удалось открыть файл «%1»: %2\n").arg(args[0], file.errorString());
        return 1;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        m_err << QStringLiteral("Файл «%1» пуст.\n").arg(args[0]);
        return 1;
    }
    const QString version = m_publishVersion.isEmpty() ? GetFileVersionText(QFileInfo(args[0]).absoluteFilePath()) : m_publishVersion;
    if (version.isEmpty()) {
        m_err << QStringLiteral("В файле «%1» нет сведений о версии; укажите её: --version 1.0.0.36\n").arg(args[0]);
        return 1;
    }
    const QString name = m_publishName.isEmpty() ? GetExeBaseName(QFileInfo(args[0]).fileName()) : m_publishName;
    if (name.isEmpty() || name.size() > 50) {
        m_err << QStringLiteral("Недопустимое имя программы «%1».\n").arg(name);
        return 1;
    }
    TdmMain &dm = connect(true);
    Connection &con = *dm.conADOUpdate;
    AdminTransaction transaction(con);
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

int runAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Admin admin(out, err);
    try {
        return admin.run(arguments);
    } catch (const UsageError &e) {
        err << e.message << "\n\n" << QString::fromUtf8(Usage);
        return 2;
    } catch (const DbError &e) {
        err << e.message() << "\n";
        return 1;
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
