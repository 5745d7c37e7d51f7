#pragma once

#include "BulkAddRules.h"

#include <QDialog>
#include <QVariant>

struct AppContext;

namespace Ui {
class BulkAddWindow;
}

// "Добавить из списка": many personnel numbers added at once to the list type
// and month chosen on the polyclinic tab, with a progress bar and a summary.
// Shown modally; while a run goes on, "Остановить" ends it after the current number.
// After a run the summary stays with only "Закрыть" and "Новый список": the
// same list cannot be run twice, and a number this window added or raised is
// never raised again by it.
class BulkAddWindow : public QDialog {
    Q_OBJECT
public:
    BulkAddWindow(AppContext &ctx, const QVariant &typeId, const QString &typeName, const QString &monthBoxText,
                const QString &monthName, QWidget *parent = nullptr);
    ~BulkAddWindow() override;

    // Whether any run of this window added a record or raised a debt.
    bool changedList() const { return !m_handled.isEmpty(); }

protected:
    void reject() override;

private:
    // Handlers.
    void btnFromFileClick();
    void btnRunClick();
    void btnNewListClick();
    void btnCloseClick();

    // What a paste puts into the box: its entries as a file's would be shown;
    // nothing, with a warning, for a text larger than a file may be.
    std::optional<QString> pastedNumbers(const QString &raw);
    // Typing a list, or reading the summary of the run just done.
    void showSummary(bool summary);

    Ui::BulkAddWindow *ui;
    AppContext &m_ctx;
    QVariant m_typeId;
    QString m_monthBoxText;
    bool m_running = false;
    bool m_stop = false;
    BulkAddResult m_result;
    QSet<qulonglong> m_handled;   // numbers added or raised by this window's runs
};
