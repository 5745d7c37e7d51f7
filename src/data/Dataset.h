#pragma once

#include "BoundStatement.h"
#include "ParamTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <vector>
#include <optional>

class Connection;
class QSqlQuery;
class ReadRouting;

// A query or a table with a static client cursor: open and requery fetch the
// whole result; the first row is then current. Every failure throws DbError.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class Kind { Query, Table };
    using Event = std::function<void(Dataset &)>;

    Dataset(const QString &name, Connection *connection, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    Kind kind() const { return m_kind; }
    Connection *connection() const { return m_connection; }
    // Where its reads may go instead of the connection (a replica near the
    // workstation); its writes stay on the connection.
    void setReadRouting(ReadRouting *routing) { m_readRouting = routing; }

    // Definition.
    void setTable(const QString &table);          // makes a table dataset: all rows, all columns
    const QString &tableName() const { return m_table; }
    void setSql(const QString &text);             // whole new text; the dataset must be closed
    void setSqlLines(const QStringList &lines);   // lines joined with line breaks
    void clearSql();
    QString sql() const;
    void declareParam(const ParamDecl &decl);
    const QVector<ParamDecl> &params() const { return m_params; }
    // Where posting an edited row writes: one UPDATE of the changed fields by key.
    void setUpdateTarget(const QString &table, const QString &keyField, const QVector<ParamDecl> &writable);
    bool isEditable() const { return !m_updateTable.isEmpty(); }
    bool isFieldWritable(const QString &field) const;
    const QString &updateTable() const { return m_updateTable; }

    // A long binary field read when a row's value is first asked for, not with
    // every row: the statement runs with the field's select-list item as NULL,
    // and the value comes from `table` by the row's `keyFields`. The statement
    // text stays as it is; a select list the dataset cannot read is run as is.
    void setLazyField(const QString &field, const QString &table, const QStringList &keyFields);
    // Whether the value of a lazy field is in memory for that row (true for other fields).
    bool isValueLoaded(int row, int column) const;

    // Events bound by the data module; may throw (the operation then fails).
    void setBeforePost(Event handler) { m_beforePost = std::move(handler); }
    void setAfterPost(Event handler) { m_afterPost = std::move(handler); }

    // Operations.
    void open();
    void close();
    void requery();
    bool isOpen() const { return m_open; }
    // Opens the closed ones of the datasets, in their order, calling `opened`
    // after each. On a server that takes several statements at once, datasets
    // of one session are read in a single round trip; a failure there reads
    // them again one by one, so that the error names its own statement. An
    // `optional` one that fails then stays closed instead of failing the rest.
    static void openTogether(const QList<Dataset *> &datasets, const Event &opened = {},
                             const QList<Dataset *> &optional = {});
    // The caption, when given, is what the user calls the box the value came
    // from; a value that cannot be converted is then reported under it.
    void setParam(const QString &name, const QVariant &value, const QString &caption = {});
    QVariant param(const QString &name) const;
    int execute();                                // rows affected
    // Executes an insert into `table` and returns the key the store gave the
    // row (as Connection::lastInsertedKey), on PostgreSQL in the same round trip.
    QVariant executeReturningKey(const QString &table, const QString &keyColumn);
    // Only where the connection hasReturning(): executes the statement (an
    // UPDATE) and gives the field's new value of every row it changed.
    QVariantList executeReturning(const QString &field);
    int recordCount() const;
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row);
    int currentRow() const { return m_rows.isEmpty() ? -1 : m_current; }
    QVariant field(const QString &name) const;
    bool locate(const QString &fieldName, const QVariant &value);
    void saveFieldToFile(const QString &fieldName, const QString &path) const;

    // Editing of the current row.
    bool isEditing() const { return m_editing; }
    void edit();
    // Starts an edit when none is open; a refused value is reported under the
    // caption (the column's header) when one is given.
    void setField(const QString &name, const QVariant &value, const QString &caption = {});
    void post();
    void cancel();
    // Deletes the current row of an editable dataset from its update target.
    void deleteCurrent();
    // Readies the current row for a deletion by key: reads the key first, then
    // gives up the row's unsaved edit (which a later requery would otherwise
    // post against a row that is gone). A row being added was never stored: it
    // is only dropped and there is no key. Null key for an empty dataset.
    std::optional<QVariant> keyForDeletion(const QString &keyField);
    // Adds an empty row at the end and starts editing it; posting it inserts the
    // row into the update target (the server gives its key), cancelling drops it.
    void append();
    bool isInserting() const { return m_inserting; }

    // Row access for views.
    int fieldCount() const { return m_fieldNames.size(); }
    const QStringList &fieldNames() const { return m_fieldNames; }
    int fieldIndex(const QString &name) const;   // -1 when absent; letter case ignored
    QVariant value(int row, int column) const;   // the edit buffer for the row being edited
    // Replaces the client copy of a field of one row without writing to the
    // server: for a change the program has just stored itself (a lazy field's
    // value given so is not read again).
    void setCachedValue(int row, const QString &fieldName, const QVariant &value);
    // Adds a row the program has just stored itself at the end of the client
    // copy, without reading the result again, and makes it current (signals
    // as a requery). Fields not given are null. False, and nothing changed,
    // when a field is unknown or a row is being edited.
    bool appendStoredRow(const QVariantHash &values);

Q_SIGNALS:
    void rowsReset();                 // opened, requeried, closed, or a row removed
    void currentRowChanged(int row);
    void rowChanged(int row);         // values of one row changed (edit buffer or post)
    void editingChanged(bool editing);

private:
    void requireOpen(const char *operation) const;
    int requireField(const QString &name) const;
    const ParamDecl *findParam(const QString &name) const;
    const ParamDecl *findWritable(const QString &name) const;
    struct FetchPlan {
        QString translated;              // the text as the engine runs it
        QString light;                   // non-empty: the lazy fields are left out
        BoundStatement::Values values;
    };
    FetchPlan planFetch() const;
    void fetch();
    void takeRows(QSqlQuery &query, const FetchPlan &plan);
    void setFetched(QStringList names, QVector<QVector<QVariant>> rows, bool lazyLeftOut);
    void becomeOpen();
    static bool fetchInOneTrip(const QList<Dataset *> &datasets);
    void checkBrowseMode();
    void setCurrent(int row);
    void insertEditedRow();
    void dropInsertedRow();
    QString statementText() const;
    QString fetchText(const QString &translated) const;
    int lazyIndex(int column) const;
    void loadLazy(int row, int lazy) const;
    void loadLazyRow(int row) const;

    QString m_name;
    Connection *m_connection;
    ReadRouting *m_readRouting = nullptr;
    Kind m_kind = Kind::Query;
    QString m_table;
    QStringList m_sqlLines;
    QVector<ParamDecl> m_params;
    QVector<QVariant> m_paramValues;
    QStringList m_paramCaptions;

    QString m_updateTable;
    QString m_keyField;
    QVector<ParamDecl> m_writable;
    Event m_beforePost;
    Event m_afterPost;

    bool m_open = false;
    QStringList m_fieldNames;
    mutable QVector<QVector<QVariant>> m_rows;   // lazy fields fill in when read
    int m_current = 0;
    bool m_eof = true;
    bool m_bof = true;

    struct LazyField {
        QString field;
        QString table;
        QStringList keyFields;
        int column = -1;                    // in the current result; -1 when absent
        mutable std::vector<char> loaded;   // per row
    };
    QVector<LazyField> m_lazy;
    mutable QStringList m_tableColumns;     // of the lazy fields' table, for "SELECT *"

    bool m_editing = false;
    bool m_inserting = false;
    QVector<QVariant> m_editBuffer;
};
