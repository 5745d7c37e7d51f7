#pragma once

#include <QDialog>

class Connection;
class Dataset;
class DataSource;
class DbGridView;
class DialogService;
class QLabel;
class QPushButton;

// «Корзина»: the documents and pages deleted, by whom, from where and when,
// newest first; «Восстановить» brings the chosen one back (a page at its old
// number or the next free one, a document with its pages).
class RecycleBinWindow : public QDialog {
    Q_OBJECT
public:
    RecycleBinWindow(Connection &main, DialogService &dialogs, QWidget *parent = nullptr);

    // Reads the bin again. Throws DbError.
    void reload();
    // Restores the focused row (the button's handler). Throws DbError.
    void restoreCurrent();
    // Without the right to restore, the button stays off and says why.
    void setRestoreAllowed(bool allowed, const QString &why = {});

    DbGridView *grid() const { return m_grid; }
    QPushButton *restoreButton() const { return m_restore; }
    QLabel *statusLabel() const { return m_status; }
    Dataset *dataset() const { return m_dataset; }

Q_SIGNALS:
    // A document came back (its key): the lists showing documents re-read.
    void documentRestored(int documentId);
    // A page came back to its document.
    void pageRestored(int documentId, int pageId);

private:
    void updateButton();
    // Reads the bin again; `said` (what was just done) stays on the status line.
    void reloadSaying(const QString &said);

    Connection &m_main;
    DialogService &m_dialogs;
    Dataset *m_dataset;
    DataSource *m_source;
    DbGridView *m_grid;
    QPushButton *m_restore;
    QLabel *m_status;
    bool m_allowed = true;
};
