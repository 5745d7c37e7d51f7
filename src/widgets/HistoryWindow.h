#pragma once

#include <QDialog>

class Connection;
class Dataset;
class DataSource;
class DbGridView;
class QLabel;

// «История»: what the store's audit trail holds about one record, newest
// first, in a read-only grid (a document's history includes its pages').
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // `table` and `key` name the record as the audit trail does
    // (Kelvra_Prikaz_Main and the document's id, Kelvra_Poly_Main and the list record's id...).
    HistoryWindow(Connection &main, const QString &table, const QString &key, const QString &caption,
                  QWidget *parent = nullptr);

    // Reads the history again. Throws DbError.
    void reload();

    DbGridView *grid() const { return m_grid; }
    Dataset *dataset() const { return m_dataset; }

private:
    Connection &m_main;
    QString m_table;
    QString m_key;
    Dataset *m_dataset;
    DataSource *m_source;
    DbGridView *m_grid;
    QLabel *m_empty;
};
