#pragma once

#include <QDateTime>
#include <QFrame>
#include <QFutureWatcher>

class Connection;
class QLabel;
class QPushButton;
class QTimer;

// The bar over the tabs while only a standby answers: says that the server
// takes no writes and when the primary was last tried. It tries the primary
// every RetrySeconds off the window's thread (a dead server must not freeze the
// clerk), and when one answers it opens the session there again: the
// connection's readOnlyChanged then gives the writes back.
class ReadOnlyServerBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int RetrySeconds = 30;

    ReadOnlyServerBar(Connection &main, QWidget *parent = nullptr);

    // Shown (and trying) while the session is read-only; hidden otherwise.
    void follow(bool readOnly);

    // «Повторить сейчас»: tries the primary at once.
    void btnRetryPrimaryClick();

private:
    void tmrPrimaryRetryTimer();
    void probeFinished();
    void showLastTry();

    Connection &m_main;
    QLabel *m_text;
    QPushButton *m_retry;
    QTimer *m_timer;
    QFutureWatcher<bool> m_probe;
    QDateTime m_lastTry;
};
