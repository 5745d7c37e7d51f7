/*
 * A window listing the recycle bin read-only through its own dataset on the main connection, which
 * RecycleBinRepository opens on each reload. The restore button restores the focused row as either
 * a whole document or a single page, re-reads the list while keeping a status message, and then
 * emits the restored ids. Whether the button is enabled combines the flag set by setRestoreAllowed
 * with the dataset being open and non-empty. That state is recomputed on every reload, every
 * permission change and every focus change. A failed restore is reported and followed by a fresh
 * read of the list.
 */
#include "RecycleBinWindow.h"

#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "records/RecycleBinRepository.h"
#include "widgets/DbGridView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RecycleBinWindow::RecycleBinWindow(Connection &main, DialogService &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMaximizeButtonHint)
    , m_main(main)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("frmRecycleBin"));
    setWindowTitle(QStringLiteral("Корзина"));
    resize(820, 420);
    m_dataset = new Dataset(QStringLiteral("qryRecycleBin"), &m_main, this);
    m_source = new DataSource(QStringLiteral("dsRecycleBin"), m_dataset, this);
    m_grid = new DbGridView(this);
    m_grid->setObjectName(QStringLiteral("grdRecycleBin"));
    m_grid->setAccessibleName(QStringLiteral("Корзина"));
    m_grid->setAccessibleDescription(QStringLiteral("Удалённые документы и страницы: кто и когда удалил, с какого рабочего места"));
    using E = DbColumn::Editor;
    m_grid->setColumns({
        DbColumn::make("colItem", QStringLiteral("Что"), "ItemText", 8, E::Text, true),
        DbColumn::make("colNumber", QStringLiteral("Номер"), "Number", 10, E::Text, true),
        DbColumn::make("colDate", QStringLiteral("Дата"), "DT", 10, E::DateTime, true),
        DbColumn::make("colPage", QStringLiteral("Стр."), "DocPageNo", 5, E::Text, true),
        DbColumn::make("colDeletedAt", QStringLiteral("Удалено"), "DeletedAt", 14, E::DateTime, true),
        DbColumn::make("colDeletedBy", QStringLiteral("Кем"), "DeletedBy", 12, E::Text, true),
        DbColumn::make("colWorkstation", QStringLiteral("Рабочее место"), "Workstation", 14, E::Text, true),
    });
    m_grid->setEditingEnabled(false);
    // Every grid handler runs inside runHandler, which gives the grid the same error handling as
    // the rest of the window.
    m_grid->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    m_grid->setDataSource(m_source);

    m_restore = new QPushButton(QStringLiteral("Восстановить"), this);
    m_restore->setObjectName(QStringLiteral("btnRestore"));
    m_restore->setAccessibleDescription(QStringLiteral("Вернуть выбранный документ со страницами или страницу"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblRecycleBinStatus"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // Another workstation may have restored or purged it meanwhile: said, and the list re-read.
        try {
            restoreCurrent();
        } catch (const std::exception &e) {
            m_dialogs.error(errorText(e));
            // The re-read goes through runHandler as well, so a failing reload is handled there
            // instead of escaping the slot.
            runHandler([this] { reload(); });
        }
    });
    connect(m_grid, &DbGridView::focusedRecordChanged, this, &RecycleBinWindow::updateButton);

    auto *row = new QHBoxLayout;
    row->addWidget(m_status, 1);
    row->addWidget(m_restore);
    row->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(row);
    // The bin is read straight away, so the main connection has to be usable by the time the
    // window is built.
    reload();
}

void RecycleBinWindow::reload()
{
    reloadSaying(QString());
}

void RecycleBinWindow::reloadSaying(const QString &said)
{
    // A new RecycleBinRepository over m_main is built for each read.
    RecycleBinRepository(m_main).openItems(*m_dataset);
    // What was just done stays said, also when the bin is empty after it.
    if (!said.isEmpty())
        m_status->setText(said);
    else
        m_status->setText(m_dataset->recordCount() == 0 ? QStringLiteral("Корзина пуста.") : QString());
    updateButton();
}

void RecycleBinWindow::setRestoreAllowed(bool allowed, const QString &why)
{
    m_allowed = allowed;
    // The tooltip explains the refusal only while restoring is disallowed; otherwise it is
    // cleared.
    m_restore->setToolTip(allowed ? QString() : why);
    updateButton();
}

void RecycleBinWindow::updateButton()
{
    // Does not look at eof; restoreCurrent checks that separately and returns without doing
    // anything.
    m_restore->setEnabled(m_allowed && m_dataset->isOpen() && m_dataset->recordCount() > 0);
}

void RecycleBinWindow::restoreCurrent()
{
    // Nothing to restore returns silently, with no message and no reload.
    if (!m_dataset->isOpen() || m_dataset->recordCount() == 0 || m_dataset->eof())
        return;
    // All fields are read before restoring, because reloadSaying reopens the dataset and moves the
    // current row.
    const int binId = m_dataset->field(QStringLiteral("BinId")).toInt();
    const bool document = m_dataset->field(QStringLiteral("IsDocument")).toInt() == 1;
    const QString number = m_dataset->field(QStringLiteral("Number")).toString().trimmed();
    RecycleBinRepository bin(m_main);
    if (document) {
        const int id = bin.restoreDocument(binId);
        // The signal follows the reload, so listeners see a bin that is already updated.
        reloadSaying(QStringLiteral("Документ № %1 восстановлен со страницами.").arg(number));
        Q_EMIT documentRestored(id);
    } else {
        const RecycleBinRepository::RestoredPage page = bin.restorePage(binId);
        // The page number comes from the repository's result rather than from the row, while the
        // document number comes from the row read earlier.
        reloadSaying(QStringLiteral("Страница %1 документа № %2 восстановлена.").arg(page.pageNo).arg(number));
        Q_EMIT pageRestored(page.documentId, page.pageId);
    }
}
