#include "Dataset.h"

#include "Connection.h"
#include "DbError.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Exact equality as locate and change detection need it: numbers by value
// (also when one side is decimal text), date-times by instant, text exactly.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    if (isNumericValue(a) || isNumericValue(b)) {
        bool okA = false;
        bool okB = false;
        const double x = isNumericValue(a) ? a.toDouble() : a.toString().trimmed().toDouble(&okA);
        const double y = isNumericValue(b) ? b.toDouble() : b.toString().trimmed().toDouble(&okB);
        if ((!isNumericValue(a) && !okA) || (!isNumericValue(b) && !okB))
            return false;
        return x == y;
    }
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

DbError statementError(Connection *connection, const QString &dataset, const QSqlError &error)
{
    QString text = connection ? connection->withoutPassword(error.text().trimmed()) : error.text().trimmed();
    if (connection && connection->lostAfterFailure())
        return DbError(QStringLiteral("Нет связи с сервером базы данных: действие не выполнено. Повторите его, когда "
                                      "сервер снова будет доступен. (%1: %2)").arg(dataset, text));
    if (text.isEmpty())
        text = QStringLiteral("неизвестная ошибка");
    // SQLite's busy and locked codes: say what the clerk can do about it.
    const QString code = error.nativeErrorCode();
    // PostgreSQL's lock_not_available after lock_timeout means the same.
    if (code == QLatin1String("5") || code == QLatin1String("6") || code == QLatin1String("55P03"))
        return DbError(QStringLiteral("База данных занята другой программой; повторите действие чуть позже. (%1: %2)")
                           .arg(dataset, text));
    // A row written against one another workstation has deleted (PostgreSQL's and SQL Server's codes).
    if (code == QLatin1String("23503") || code == QLatin1String("547") || code == QLatin1String("787")
        || text.contains(QLatin1String("FOREIGN KEY constraint failed")))
        return DbError(QStringLiteral("Запись, к которой относится действие, удалена на другом рабочем месте; ничего не "
                                      "сохранено. Обновите список. (%1: %2)").arg(dataset, text));
    return DbError(QStringLiteral("Ошибка базы данных (%1): %2").arg(dataset, text));
}

} // namespace

Dataset::Dataset(const QString &name, Connection *connection, QObject *parent)
    : QObject(parent), m_name(name), m_connection(connection)
{
    setObjectName(name);
}

// ---- Definition -------------------------------------------------------------

void Dataset::setTable(const QString &table)
{
    if (m_open)
        throw DbError(QStringLiteral("Набор данных %1 открыт: таблицу нельзя сменить.").arg(m_name));
    m_kind = Kind::Table;
    m_table = table;
}

void Dataset::setSql(const QString &text)
{
    if (m_open)
        throw DbError(QStringLiteral("Запрос %1 открыт: его текст нельзя изменить.").arg(m_name));
    m_sqlLines = text.split(QLatin1Char('\n'));
}

void Dataset::setSqlLines(const QStringList &lines)
{
    if (m_open)
        throw DbError(QStringLiteral("Запрос %1 открыт: его текст нельзя изменить.").arg(m_name));
    m_sqlLines = lines;
}

void Dataset::clearSql()
{
    setSqlLines({});
}

void Dataset::addSqlLine(const QString &line)
{
    if (m_open)
        throw DbError(QStringLiteral("Запрос %1 открыт: его текст нельзя изменить.").arg(m_name));
    m_sqlLines << line;
}

QString Dataset::sql() const
{
    return m_sqlLines.join(QLatin1Char('\n'));
}

QString Dataset::statementText() const
{
    // A table in key order: servers return rows in whatever order their storage
    // holds them, and an edited row must not jump to the end.
    if (m_kind == Kind::Table)
        return QStringLiteral("SELECT * FROM ") + m_table + (m_keyField.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + m_keyField);
    return sql();
}

void Dataset::declareParam(const ParamDecl &decl)
{
    m_params.append(decl);
    m_paramValues.append(QVariant());
}

void Dataset::setUpdateTarget(const QString &table, const QString &keyField, const QVector<ParamDecl> &writable)
{
    m_updateTable = table;
    m_keyField = keyField;
    m_writable = writable;
}

bool Dataset::isFieldWritable(const QString &field) const
{
    return findWritable(field) != nullptr;
}

const ParamDecl *Dataset::findParam(const QString &name) const
{
    for (const ParamDecl &decl : m_params) {
        if (decl.name.compare(name, Qt::CaseInsensitive) == 0)
            return &decl;
    }
    return nullptr;
}

const ParamDecl *Dataset::findWritable(const QString &name) const
{
    for (const ParamDecl &decl : m_writable) {
        if (decl.name.compare(name, Qt::CaseInsensitive) == 0)
            return &decl;
    }
    return nullptr;
}

// ---- Parameters ---------------------------------------------------------------

void Dataset::setParam(const QString &name, const QVariant &value)
{
    const ParamDecl *decl = findParam(name);
    if (!decl)
        throw DbError(QStringLiteral("Параметр \"%1\" не найден в запросе %2.").arg(name, m_name));
    m_paramValues[int(decl - m_params.constData())] = value;
}

QVariant Dataset::param(const QString &name) const
{
    const ParamDecl *decl = findParam(name);
    if (!decl)
        throw DbError(QStringLiteral("Параметр \"%1\" не найден в запросе %2.").arg(name, m_name));
    return m_paramValues.at(int(decl - m_params.constData()));
}

void Dataset::loadParamFromFile(const QString &name, const QString &path)
{
    if (!findParam(name))
        throw DbError(QStringLiteral("Параметр \"%1\" не найден в запросе %2.").arg(name, m_name));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DbError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(path, file.errorString()));
    setParam(name, bytes);
}

// ---- Running statements -------------------------------------------------------

namespace {

void prepareAndBind(QSqlQuery &query, const QString &datasetName, Connection &connection,
                    const QString &text, const QVector<ParamDecl> &params, const QVector<QVariant> &values)
{
    // Convert everything first: a bad value must stop the statement before anything is sent.
    QVector<QVariant> bound;
    bound.reserve(params.size());
    for (int i = 0; i < params.size(); ++i)
        bound.append(connection.dialect().bindValue(convertParam(params[i], values[i]), params[i].type));

    if (!query.prepare(connection.dialect().translate(text)))
        throw statementError(&connection, datasetName, query.lastError());
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(QLatin1Char(':') + params[i].name, bound[i]);
}

} // namespace

void Dataset::fetch()
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    const QString text = statementText();
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("У запроса %1 нет текста.").arg(m_name));

    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    prepareAndBind(query, m_name, *m_connection, text, m_params, m_paramValues);
    if (!query.exec())
        throw statementError(m_connection, m_name, query.lastError());

    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << m_connection->dialect().fieldName(record.fieldName(i));

    // Only the columns the dialect reinterprets pay for the conversion.
    const SqlDialect &dialect = m_connection->dialect();
    QVector<bool> convert(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QVariant probe = dialect.readValue(names[i], QVariant(QMetaType::fromType<int>()));
        convert[i] = probe.metaType() != QMetaType::fromType<int>();
    }

    QVector<QVector<QVariant>> rows;
    while (query.next()) {
        QVector<QVariant> row(names.size());
        for (int i = 0; i < names.size(); ++i)
            row[i] = convert[i] ? dialect.readValue(names[i], query.value(i)) : query.value(i);
        rows.append(std::move(row));
    }
    if (query.lastError().isValid())
        throw statementError(m_connection, m_name, query.lastError());

    m_fieldNames = names;
    m_rows = std::move(rows);
}

void Dataset::open()
{
    if (m_open)
        return;
    fetch();
    m_open = true;
    m_current = 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

void Dataset::close()
{
    if (!m_open)
        return;
    if (m_editing) {
        m_editing = false;
        m_inserting = false;
        m_editBuffer.clear();
        Q_EMIT editingChanged(false);
    }
    m_open = false;
    m_rows.clear();
    m_fieldNames.clear();
    m_current = 0;
    m_eof = true;
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(-1);
}

void Dataset::requery()
{
    requireOpen("requery");
    checkBrowseMode();
    fetch();
    m_current = 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

int Dataset::execute()
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    QSqlQuery query(m_connection->database());
    prepareAndBind(query, m_name, *m_connection, statementText(), m_params, m_paramValues);
    if (!query.exec())
        throw statementError(m_connection, m_name, query.lastError());
    return query.numRowsAffected();
}

// ---- Cursor -----------------------------------------------------------------------

void Dataset::requireOpen(const char *operation) const
{
    if (!m_open)
        throw DbError(QStringLiteral("Набор данных %1 закрыт (%2).").arg(m_name, QLatin1String(operation)));
}

int Dataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Dataset::requireField(const QString &name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Поле \"%1\" не найдено в наборе данных %2.").arg(name, m_name));
    return index;
}

int Dataset::recordCount() const
{
    requireOpen("record count");
    return int(m_rows.size());
}

void Dataset::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(row);
}

void Dataset::checkBrowseMode()
{
    if (m_editing)
        post();
}

void Dataset::first()
{
    requireOpen("first");
    checkBrowseMode();
    setCurrent(0);
    m_eof = m_rows.isEmpty();
    m_bof = true;
}

void Dataset::next()
{
    requireOpen("next");
    checkBrowseMode();
    if (m_current + 1 < m_rows.size()) {
        setCurrent(m_current + 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    requireOpen("prior");
    checkBrowseMode();
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void Dataset::last()
{
    requireOpen("last");
    checkBrowseMode();
    setCurrent(m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.size() <= 1;
}

void Dataset::moveTo(int row)
{
    requireOpen("move");
    if (m_rows.isEmpty() || row == m_current)
        return;
    checkBrowseMode();
    setCurrent(qBound(0, row, int(m_rows.size()) - 1));
    m_eof = false;
    m_bof = m_current == 0;
}

QVariant Dataset::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fieldNames.size())
        return {};
    if (m_editing && row == m_current)
        return m_editBuffer.at(column);
    return m_rows.at(row).at(column);
}

QVariant Dataset::field(const QString &name) const
{
    requireOpen("read field");
    const int index = requireField(name);
    if (m_rows.isEmpty())
        return {};
    return value(m_current, index);
}

bool Dataset::locate(const QString &fieldName, const QVariant &value)
{
    requireOpen("locate");
    const int index = requireField(fieldName);
    checkBrowseMode();
    for (int row = 0; row < m_rows.size(); ++row) {
        if (sameValue(m_rows[row][index], value)) {
            setCurrent(row);
            m_eof = false;
            m_bof = row == 0;
            return true;
        }
    }
    return false;
}

void Dataset::saveFieldToFile(const QString &fieldName, const QString &path) const
{
    const QVariant data = field(fieldName);
    const QByteArray bytes = data.typeId() == QMetaType::QByteArray ? data.toByteArray() : data.toString().toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw DbError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, file.errorString()));
}

// ---- Editing ------------------------------------------------------------------------

void Dataset::edit()
{
    requireOpen("edit");
    if (m_editing)
        return;
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    if (m_rows.isEmpty())
        throw DbError(QStringLiteral("В наборе данных %1 нет записи для изменения.").arg(m_name));
    m_editBuffer = m_rows[m_current];
    m_editing = true;
    Q_EMIT editingChanged(true);
}

void Dataset::setField(const QString &name, const QVariant &value)
{
    requireOpen("write field");
    const int index = requireField(name);
    const ParamDecl *decl = findWritable(name);
    if (!decl)
        throw DbError(QStringLiteral("Поле \"%1\" набора данных %2 только для чтения.").arg(name, m_name));
    const QVariant converted = convertParam(*decl, value, QStringLiteral("Поле"));
    edit();
    m_editBuffer[index] = converted.isValid() ? converted : QVariant(m_rows[m_current][index].metaType());
    Q_EMIT rowChanged(m_current);
}

void Dataset::post()
{
    if (!m_editing)
        return;
    if (m_beforePost)
        m_beforePost(*this);
    if (m_inserting) {
        insertEditedRow();
        return;
    }

    const QVector<QVariant> &original = m_rows[m_current];
    QStringList assignments;
    QVector<QPair<QString, QVariant>> values;
    for (const ParamDecl &decl : m_writable) {
        const int index = fieldIndex(decl.name);
        if (index < 0 || sameValue(m_editBuffer[index], original[index]))
            continue;
        const QString placeholder = QStringLiteral("v%1").arg(values.size());
        assignments << QStringLiteral("%1 = :%2").arg(decl.name, placeholder);
        values.append({placeholder, m_connection->dialect().bindValue(m_editBuffer[index], decl.type)});
    }

    if (!assignments.isEmpty()) {
        const int keyIndex = requireField(m_keyField);
        QSqlQuery query(m_connection->database());
        const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :key")
                                 .arg(m_updateTable, assignments.join(QLatin1String(", ")), m_keyField);
        if (!query.prepare(m_connection->dialect().translate(text)))
            throw statementError(m_connection, m_name, query.lastError());
        for (const auto &[placeholder, bound] : values)
            query.bindValue(QLatin1Char(':') + placeholder, bound);
        query.bindValue(QStringLiteral(":key"), original[keyIndex]);
        if (!query.exec())
            throw statementError(m_connection, m_name, query.lastError());
        if (query.numRowsAffected() == 0)
            throw DbError(QStringLiteral("Запись не найдена: возможно, её удалил другой пользователь (%1).").arg(m_name));
    }

    m_rows[m_current] = m_editBuffer;
    m_editBuffer.clear();
    m_editing = false;
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
    if (m_afterPost)
        m_afterPost(*this);
}

void Dataset::cancel()
{
    if (!m_editing)
        return;
    if (m_inserting) {
        dropInsertedRow();
        return;
    }
    m_editing = false;
    m_editBuffer.clear();
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
}

void Dataset::deleteCurrent()
{
    requireOpen("delete");
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    if (m_rows.isEmpty())
        return;
    if (m_inserting) {
        cancel();   // a row not stored yet is only dropped
        return;
    }
    cancel();
    const int keyIndex = requireField(m_keyField);
    QSqlQuery query(m_connection->database());
    const QString text = QStringLiteral("DELETE FROM %1 WHERE %2 = :key").arg(m_updateTable, m_keyField);
    if (!query.prepare(m_connection->dialect().translate(text)))
        throw statementError(m_connection, m_name, query.lastError());
    query.bindValue(QStringLiteral(":key"), m_rows[m_current][keyIndex]);
    if (!query.exec())
        throw statementError(m_connection, m_name, query.lastError());
    m_rows.removeAt(m_current);
    m_current = qBound(0, m_current, qMax(0, int(m_rows.size()) - 1));
    m_eof = m_rows.isEmpty();
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

void Dataset::append()
{
    requireOpen("append");
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    checkBrowseMode();
    QVector<QVariant> row;
    row.reserve(m_fieldNames.size());
    for (int i = 0; i < m_fieldNames.size(); ++i)
        row.append(QVariant());
    m_rows.append(row);
    m_current = int(m_rows.size()) - 1;
    m_editBuffer = row;
    m_editing = true;
    m_inserting = true;
    m_eof = false;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
    Q_EMIT editingChanged(true);
}

void Dataset::dropInsertedRow()
{
    m_editing = false;
    m_inserting = false;
    m_editBuffer.clear();
    m_rows.removeAt(m_current);
    m_current = qMax(0, int(m_rows.size()) - 1);
    m_eof = m_rows.isEmpty();
    Q_EMIT editingChanged(false);
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

void Dataset::insertEditedRow()
{
    QStringList columns;
    QStringList placeholders;
    QVector<QPair<QString, QVariant>> values;
    for (const ParamDecl &decl : m_writable) {
        const int index = fieldIndex(decl.name);
        if (index < 0 || isNullValue(m_editBuffer[index]))
            continue;
        const QString placeholder = QStringLiteral("v%1").arg(values.size());
        columns << decl.name;
        placeholders << QLatin1Char(':') + placeholder;
        values.append({placeholder, m_connection->dialect().bindValue(m_editBuffer[index], decl.type)});
    }
    // Nothing typed: nothing to store, as if the row had never been added.
    if (columns.isEmpty()) {
        dropInsertedRow();
        return;
    }

    QSqlQuery query(m_connection->database());
    const QString text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(m_updateTable, columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", ")));
    if (!query.prepare(m_connection->dialect().translate(text)))
        throw statementError(m_connection, m_name, query.lastError());
    for (const auto &[placeholder, bound] : values)
        query.bindValue(QLatin1Char(':') + placeholder, bound);
    if (!query.exec())
        throw statementError(m_connection, m_name, query.lastError());
    QSqlQuery identity(m_connection->database());
    if (identity.exec(m_connection->dialect().lastIdentityStatement()) && identity.next()) {
        const int keyIndex = fieldIndex(m_keyField);
        if (keyIndex >= 0)
            m_editBuffer[keyIndex] = identity.value(0);
    }

    m_rows[m_current] = m_editBuffer;
    m_editBuffer.clear();
    m_editing = false;
    m_inserting = false;
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
    if (m_afterPost)
        m_afterPost(*this);
}
