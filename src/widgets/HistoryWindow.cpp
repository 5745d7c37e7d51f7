/*
 * Shows the audit history of one record in a read-only grid. The constructor builds the dataset,
 * data source and grid with fixed columns, then reload fills the dataset through AuditRepository
 * for the given table and key and rewrites the table and change columns into readable text. A
 * label appears only when there are no rows, and the single button closes the window through
 * reject.
 */
#include "HistoryWindow.h"

#include "widgets/ErrorHandler.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "records/AuditRepository.h"
#include "widgets/DbGridView.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HistoryWindow::HistoryWindow(Connection &main, const QString &table, const QString &key, const QString &caption, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMaximizeButtonHint)
    , m_main(main)
    , m_table(table)
    , m_key(key)
{
    setObjectName(QStringLiteral("frmHistory"));
    // An empty caption gives just «История»; otherwise the caption follows the colon.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("История") : QStringLiteral("История: %1").arg(caption));
    resize(900, 420);
    // Dataset and data source are child objects of the window, freed with it.
    m_dataset = new Dataset(QStringLiteral("qryHistory"), &m_main, this);
    m_source = new DataSource(QStringLiteral("dsHistory"), m_dataset, this);
    m_grid = new DbGridView(this);
    m_grid->setObjectName(QStringLiteral("grdHistory"));
    m_grid->setAccessibleName(QStringLiteral("История записи"));
    m_grid->setAccessibleDescription(QStringLiteral("Изменения записи, новые первыми: когда, кто, с какого рабочего места, что изменилось"));
    using E = DbColumn::Editor;
    m_grid->setColumns({
        DbColumn::make("colChangedAt", QStringLiteral("Когда"), "ChangedAt", 14, E::DateTime, true),
        DbColumn::make("colLogin", QStringLiteral("Пользователь"), "LoginName", 12, E::Text, true),
        DbColumn::make("colWorkstation", QStringLiteral("Рабочее место"), "Workstation", 14, E::Text, true),
        DbColumn::make("colKind", QStringLiteral("Действие"), "ChangeText", 12, E::Text, true),
        DbColumn::make("colTable", QStringLiteral("Что"), "TableName", 14, E::Text, true),
        DbColumn::make("colKey", QStringLiteral("Ключ"), "RecordKey", 6, E::Text, true),
        DbColumn::make("colChanges", QStringLiteral("Изменения"), "Changes", 40, E::Text, true),
    });
    m_grid->setEditingEnabled(false);
    // Work the grid hands to this wrapper runs through runHandler, so an exception becomes an
    // error box instead of crossing the event loop.
    m_grid->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    m_grid->setDataSource(m_source);
    m_empty = new QLabel(QStringLiteral("Изменений этой записи в журнале нет."), this);
    m_empty->setObjectName(QStringLiteral("lblHistoryEmpty"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_empty);
    layout->addWidget(buttons);
    reload();
}

void HistoryWindow::reload()
{
    // Each reload reopens the dataset for the same table and key, then reworks the rows.
    AuditRepository(m_main).openHistory(*m_dataset, m_table, m_key);
    // In words: the kind of record and what changed, not the tables' names and their JSON.
    const int kind = m_dataset->fieldIndex(QStringLiteral("ChangeKind"));
    const int table = m_dataset->fieldIndex(QStringLiteral("TableName"));
    const int changes = m_dataset->fieldIndex(QStringLiteral("Changes"));
    // A field index of -1 skips that rewrite: without TableName the names stay, and without
    // ChangeKind, or with an empty kind, the Changes text stays raw.
    for (int row = 0; row < m_dataset->recordCount(); ++row) {
        if (table >= 0)
            m_dataset->setCachedValue(row, QStringLiteral("TableName"), AuditRepository::tableText(m_dataset->value(row, table).toString()));
        const QString kindText = kind >= 0 ? m_dataset->value(row, kind).toString() : QString();
        // changesText gets the first character of the row's kind and the row's raw Changes text.
        if (changes >= 0 && !kindText.isEmpty())
            m_dataset->setCachedValue(row, QStringLiteral("Changes"),
                                      AuditRepository::changesText(kindText.at(0), m_dataset->value(row, changes).toString()));
    }
    // The empty-history label follows the record count after each reload.
    m_empty->setVisible(m_dataset->recordCount() == 0);
}
