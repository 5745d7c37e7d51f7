// Many employees at once: the window and the main window's pop-up item that opens it.
#include "BulkAddWindow.h"
#include "ui_BulkAddWindow.h"
#include "NumbersBox.h"

#include "PolyRules.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "polyclinic/PolyclinicPanel.h"
#include "data/ParamTypes.h"
#include "exports/ListOutputs.h"
#include "widgets/DbLookupBox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

namespace {

// Larger files are no list of personnel numbers.
constexpr qint64 MaxCsvBytes = 16 * 1024 * 1024;

} // namespace

BulkAddWindow::BulkAddWindow(AppContext &ctx, const QVariant &typeId, const QString &typeName,
                         const QString &monthBoxText, const QString &monthName, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::BulkAddWindow)
    , m_ctx(ctx)
    , m_typeId(typeId)
    , m_monthBoxText(monthBoxText)
{
    ui->setupUi(this);
    // A paste is read as a file is, before the box sees it.
    ui->memNumbers->readPaste = [this](const QString &raw) { return pastedNumbers(raw); };

    ui->lblTarget->setText(QStringLiteral("Список: %1, месяц: %2").arg(typeName, monthName));
    // A range of 0 to 1 at 0 shows an empty bar until a run sets the real range.
    ui->prgBulk->setRange(0, 1);
    ui->prgBulk->setValue(0);

    // Each button's click goes through runHandler, with the handler called through a member
    // pointer.
    const auto on = [this](QPushButton *button, void (BulkAddWindow::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(ui->btnFromFile, &BulkAddWindow::btnFromFileClick);
    on(ui->btnRun, &BulkAddWindow::btnRunClick);
    on(ui->btnNewList, &BulkAddWindow::btnNewListClick);
    on(ui->btnClose, &BulkAddWindow::btnCloseClick);
    // The window opens in the state for typing a list.
    showSummary(false);
}

BulkAddWindow::~BulkAddWindow()
{
    delete ui;
}

void BulkAddWindow::btnFromFileClick()
{
    const QString path = m_ctx.dialogs->openFile(QStringLiteral("Файлы CSV (*.csv *.txt);;Все файлы (*)"));
    // An empty path returns without any message.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_ctx.dialogs->error(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(QFileInfo(path).fileName(), file.errorString()));
        return;
    }
    // The size is checked after opening and before reading, so a file over 16 MiB is never read
    // into memory.
    if (file.size() > MaxCsvBytes) {
        m_ctx.dialogs->warning(QStringLiteral("Файл \"%1\" слишком большой для списка табельных номеров.").arg(QFileInfo(path).fileName()));
        return;
    }
    // The numbers are shown first, so that the clerk sees what will be added.
    ui->memNumbers->setPlainText(numbersFromCsv(file.readAll()).join(u'\n'));
}

std::optional<QString> BulkAddWindow::pastedNumbers(const QString &raw)
{
    // The text's character count is held against the byte limit for files. Returning nothing makes
    // the box insert nothing.
    if (raw.size() > MaxCsvBytes) {
        m_ctx.dialogs->warning(QStringLiteral("Вставленный текст слишком большой для списка табельных номеров."));
        return std::nullopt;
    }
    // The entries go in one per line, already in shown form.
    return numbersFromText(raw).join(u'\n');
}

void BulkAddWindow::btnRunClick()
{
    // Keeps a second run from starting inside the events that the progress callback lets through.
    if (m_running)
        return;
    // The box's text is read again as pasted text, so what runs is what is shown; entries that
    // were already cut stay cut.
    const QStringList numbers = numbersFromText(ui->memNumbers->toPlainText());
    if (numbers.isEmpty()) {
        m_ctx.dialogs->warning(QStringLiteral("Нет табельных номеров для добавления."));
        return;
    }

    m_running = true;
    m_stop = false;
    ui->btnRun->setEnabled(false);
    ui->btnFromFile->setEnabled(false);
    ui->memNumbers->setReadOnly(true);
    ui->btnClose->setText(QStringLiteral("Остановить"));
    // However the run ends, what it did is shown and it cannot be run again.
    const auto finished = qScopeGuard([this] {
        m_running = false;
        ui->btnClose->setText(QStringLiteral("Закрыть"));
        showSummary(true);
    });
    ui->memSummary->clear();
    ui->prgBulk->setRange(0, int(numbers.size()));
    ui->prgBulk->setValue(0);

    // m_handled carries over between runs of this window, so a number added or raised earlier is
    // left alone.
    m_result = addNumbers(*m_ctx.dmMain, m_typeId, m_monthBoxText, numbers, storeToday(*m_ctx.dmMain->conADOMain),
                          [this](int done, int) {
                              ui->prgBulk->setValue(done);
                              // The bar paints and "Остановить" gets through; the window is modal.
                              QCoreApplication::processEvents();
                              // m_stop is set by btnCloseClick or reject while events are
                              // processed here; it ends the run before the next number.
                              return !m_stop;
                          },
                          &m_handled);
    ui->memSummary->setPlainText(bulkAddSummary(m_result));
}

void BulkAddWindow::btnNewListClick()
{
    // m_handled is kept, so a new list still skips the numbers that earlier runs added or raised.
    ui->memNumbers->clear();
    ui->memSummary->clear();
    ui->prgBulk->setRange(0, 1);
    ui->prgBulk->setValue(0);
    showSummary(false);
    ui->memNumbers->setFocus();
}

void BulkAddWindow::showSummary(bool summary)
{
    // In summary mode the box is read-only and only "Новый список" and the close button are
    // offered; otherwise the reverse.
    ui->memNumbers->setReadOnly(summary);
    ui->btnRun->setVisible(!summary);
    ui->btnRun->setEnabled(!summary);
    ui->btnFromFile->setVisible(!summary);
    ui->btnFromFile->setEnabled(!summary);
    ui->btnNewList->setVisible(summary);
    ui->btnNewList->setEnabled(summary);
    if (summary)
        ui->btnNewList->setFocus();
}

void BulkAddWindow::btnCloseClick()
{
    // While running, this button reads "Остановить" and only asks the run to stop after the
    // current number.
    if (m_running) {
        m_stop = true;
        return;
    }
    accept();
}

void BulkAddWindow::reject()
{
    // Escape or the title bar's close while running stops the run instead.
    if (m_running) {
        m_stop = true;
        return;
    }
    QDialog::reject();
}

// ---- The list's pop-up item -------------------------------------------
