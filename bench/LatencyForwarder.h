#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// A TCP forwarder on 127.0.0.1 that puts a chosen round-trip time between a
// client and a server (half of it each way) and counts the turns of their
// conversation: a turn is a burst the client sends after the server last
// spoke, or the opening of a connection (its handshake, which the forwarder
// delays by one round trip too). Bandwidth is not limited.
//
// With tracing on, the statements a PostgreSQL client sends (simple queries
// and parses) are kept with the turn they went in, to say which statements an
// action runs one after another.
class LatencyForwarder {
public:
    LatencyForwarder(const QString &upstreamHost, int upstreamPort);
    ~LatencyForwarder();
    LatencyForwarder(const LatencyForwarder &) = delete;
    LatencyForwarder &operator=(const LatencyForwarder &) = delete;

    // Listens on a free port of 127.0.0.1; false (with the reason) when it cannot.
    bool start(QString *why = nullptr);
    int port() const { return m_port; }

    void setRoundTripMs(int ms) { m_rttMs = ms; }
    int roundTripMs() const { return m_rttMs; }

    struct Counts {
        int turns = 0;         // handshakes included
        int connections = 0;   // opened
        qint64 bytesToServer = 0;
        qint64 bytesToClient = 0;
    };
    Counts counts() const;
    void resetCounts();
    // Whether nothing is waiting in the forwarder (every byte read has been delivered).
    bool idle() const;

    void setTracing(bool on) { m_tracing = on; }
    // The statements sent since the last call, each as "turn: text".
    QStringList takeTrace();

private:
    struct State;
    void run();

    QString m_host;
    int m_upstreamPort;
    int m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_rttMs{0};
    std::atomic<bool> m_tracing{false};
    std::atomic<bool> m_stop{false};
    std::unique_ptr<State> m_state;
    mutable std::mutex m_mutex;   // guards the counts and the trace
    std::thread m_thread;
};
