#pragma once

#include <QDialog>
#include <QVector>

struct AppContext;
class QTimer;

namespace Ui {
class TfrmSelfUpdate;
}

// The start-up window: a borderless progress bar that connects both
// connections, opens the datasets in their fixed order and runs the update
// check before the main window can be used.
class TfrmSelfUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelfUpdate(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmSelfUpdate() override;

    // Every position shown, in order.
    const QVector<int> &shownPositions() const { return m_shown; }
    // Whether the whole sequence ran through.
    bool succeeded() const { return m_succeeded; }

private:
    // How long the bar rests at 100 before the window closes.
    static constexpr int RestMs = 300;

    void FormCreate();
    void tmrCheckUpdateTimer();

    void showProgress(int position);
    // Says on the bar what the start waits for outside the program; empty hides it.
    void showWaiting(const QString &what);
    void rest(int ms);
    // Ends a failed start: the message with its reason, then the end of the program.
    void fail(const QString &reason);

    Ui::TfrmSelfUpdate *ui;
    AppContext &m_ctx;
    QTimer *tmrCheckUpdate;
    QVector<int> m_shown;
    bool m_succeeded = false;
};
