/*
 * Keeps a warning bar in step with the connection's read-only state and tries the primary server
 * in the background. follow() shows the bar and starts the timer, or stops and hides it; each
 * timer tick or click of the retry button starts at most one probe on a worker thread.
 * probeFinished runs back on the window's thread, records the time of the try, reopens the
 * connection when a writable server answered, and restores the waiting text while still read-only.
 */
#include "ReadOnlyServerBar.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "data/ServerSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

ReadOnlyServerBar::ReadOnlyServerBar(Connection &main, QWidget *parent)
    : QFrame(parent), m_main(main), m_text(new QLabel(this)), m_retry(new QPushButton(QStringLiteral("Повторить сейчас"), this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("pnlReadOnlyServer"));
    m_text->setObjectName(QStringLiteral("lblReadOnlyServer"));
    m_retry->setObjectName(QStringLiteral("btnRetryPrimary"));
    m_timer->setObjectName(QStringLiteral("tmrPrimaryRetry"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette warm = palette();
    // A pale warm background; setAutoFillBackground is what makes the Window colour paint.
    warm.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xce));
    warm.setColor(QPalette::WindowText, Qt::black);
    setPalette(warm);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(m_text, 1);
    row->addWidget(m_retry);
    m_text->setWordWrap(true);
    // 30 seconds give a 30000 ms interval.
    m_timer->setInterval(RetrySeconds * 1000);
    connect(m_timer, &QTimer::timeout, this, &ReadOnlyServerBar::tmrPrimaryRetryTimer);
    connect(m_retry, &QPushButton::clicked, this, &ReadOnlyServerBar::btnRetryPrimaryClick);
    // finished is delivered on this object's thread, so probeFinished may touch the widgets and
    // the connection.
    connect(&m_probe, &QFutureWatcher<bool>::finished, this, &ReadOnlyServerBar::probeFinished);
    hide();
}

void ReadOnlyServerBar::follow(bool readOnly)
{
    // A probe already under way still finishes and calls probeFinished.
    if (!readOnly) {
        m_timer->stop();
        hide();
        return;
    }
    // Repeated calls keep the time of the previous try.
    if (!m_lastTry.isValid())
        m_lastTry = QDateTime::currentDateTime();   // the sign-in tried it
    showLastTry();
    m_timer->start();
    show();
}

void ReadOnlyServerBar::btnRetryPrimaryClick() { tmrPrimaryRetryTimer(); }

void ReadOnlyServerBar::tmrPrimaryRetryTimer()
{
    // Ticks or clicks while a probe runs are dropped; the button is also disabled until it ends.
    if (m_probe.isRunning())
        return;
    m_retry->setEnabled(false);
    m_text->setText(QStringLiteral("Сервер только для чтения: основной сервер не отвечает. Проверка связи с ним…"));
    // The settings are copied so the worker never touches m_main from its thread.
    const ConnectionSettings settings = m_main.settings();
    m_probe.setFuture(QtConcurrent::run([settings] { return writableServerAnswers(settings); }));
}

void ReadOnlyServerBar::probeFinished()
{
    m_lastTry = QDateTime::currentDateTime();
    m_retry->setEnabled(true);
    // True only says a writable server answered; reopen can still fail, which is logged and leaves
    // the bar up.
    if (m_probe.result()) {
        try {
            // Quick now that a primary answers; readOnlyChanged tells the window.
            m_main.reopen();
        } catch (const DbError &e) {
            EventLog::write(QStringLiteral("Основной сервер ответил, но подключиться к нему не удалось: %1").arg(e.message()));
        }
    }
    // Once the connection is writable again, the text is not restored here.
    if (m_main.isReadOnly())
        showLastTry();
}

void ReadOnlyServerBar::showLastTry()
{
    // The "next" figure is the fixed interval, not the time left on the timer.
    m_text->setText(QStringLiteral("Сервер только для чтения: основной сервер не отвечает, изменения недоступны. "
                                   "Последняя попытка подключиться к нему — в %1; следующая — через %2 с.")
                        .arg(m_lastTry.toString(QStringLiteral("HH:mm:ss")))
                        .arg(RetrySeconds));
}
