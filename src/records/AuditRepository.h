#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class Connection;
class Dataset;

// The audit trail the store keeps by its own triggers: one row per insert,
// update and delete of an audited table, with who, from where and what
// changed ({"field": [old, new], ...} as JSON text; a picture as its size and
// SHA-256). Every catalogue keeps its own tables' rows; this reads them all
// from the Kelvra connection. Read only: the store refuses to change them.
// Every failure throws DbError.
class AuditRepository : public QObject {
    Q_OBJECT
public:
    explicit AuditRepository(Connection &main, QObject *parent = nullptr);

    struct Entry {
        QDateTime at;
        QString login;
        QString workstation;
        QString table;
        QString recordKey;
        QString ownerKey;     // a page's document
        QChar kind;           // I, U, D
        QString changes;      // JSON text
    };

    // A record's history, newest first. A document's includes its pages'.
    QVector<Entry> history(const QString &table, const QString &recordKey);
    // The same into a dataset a window shows (its fields as in Entry, spelt as
    // the table's columns, and ChangeText: the kind in words); opened.
    void openHistory(Dataset &dataset, const QString &table, const QString &recordKey);

    struct Filter {
        QDateTime since;      // invalid: from the start
        QString login;        // empty: everyone
    };
    // Every catalogue's rows the filter lets through, newest first.
    QVector<Entry> list(const Filter &filter = {});

    // For the clerk: what kind of record a table holds («страница»), and the
    // changes of one row in words («Номер страницы: 1 → 4»); a picture or a
    // program by its size. Names nobody taught it stay as they are.
    static QString tableText(const QString &table);
    static QString changesText(QChar kind, const QString &changes);

    // The catalogue an audited table belongs to ("Kelvra", "Quorin", "Production").
    static QString catalogueOf(const QString &table);

    // The kind in words: «добавление», «изменение», «удаление».
    static QString kindText(QChar kind);

private:
    QString auditTable(const QString &catalogue) const;
    QVector<Entry> read(const QString &sql, const QList<QPair<QString, QVariant>> &binds);
    void prepare(Dataset &dataset, const QString &sql, const QList<QPair<QString, QVariant>> &binds);
    QString historyStatement(const QString &table, QList<QPair<QString, QVariant>> &binds, const QString &recordKey) const;

    Connection &m_main;
};
