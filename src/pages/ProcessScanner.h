#pragma once

#include "scanner/Scanner.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>

namespace ScanProtocol {
class FrameReader;
class Message;
class Writer;
} // namespace ScanProtocol

// The scanner in a helper process (kelvra-scan), so that a back end that
// hangs or crashes cannot freeze or end the program. The helper is started
// at the first request and ends with this object. A helper that dies, answers
// nonsense or stays silent past a bound is killed, and the request fails with
// an IntakeError of origin "сканер"; the next scanner starts a fresh helper.
class ProcessScanner : public Scanner {
public:
    // How long the helper may stay silent before it is given up, per request.
    struct Bounds {
        std::chrono::milliseconds start{10000};
        std::chrono::milliseconds devices{60000};
        std::chrono::milliseconds open{60000};
        // Between signs of life while a page is scanned: a lamp warming up or
        // a feeder pulling a sheet take a while.
        std::chrono::milliseconds page{90000};
        std::chrono::milliseconds cancel{3000};
        std::chrono::milliseconds close{3000};
    };

    explicit ProcessScanner(const QString &helper, Bounds bounds);
    explicit ProcessScanner(const QString &helper) : ProcessScanner(helper, Bounds()) {}
    ~ProcessScanner() override;

    QVector<ScannerDevice> devices() override;
    void open(const ScanSettings &settings) override;
    std::optional<QImage> scanPage() override;
    void cancel() override;
    void close() override;

    // The helper's process id while it runs, else 0.
    qint64 helperId() const { return m_pid; }

private:
    void start();
    void send(const ScanProtocol::Writer &request);
    // The payload of the helper's next answer, skipping its signs of life.
    QByteArray await(std::chrono::milliseconds silence);
    QByteArray request(const ScanProtocol::Writer &request, std::chrono::milliseconds silence);
    [[noreturn]] void refuse(ScanProtocol::Message &answer);
    [[noreturn]] void giveUp(const QString &reason);
    void stop(std::chrono::milliseconds grace);

    QString m_helper;
    Bounds m_bounds;
    int m_fd = -1;
    std::atomic<qint64> m_pid{0};
    std::mutex m_writing;
    std::unique_ptr<ScanProtocol::FrameReader> m_frames;
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::chrono::steady_clock::rep> m_cancelledAt{0};
};

// The helper beside the running program, else in ../libexec/kelvra when
// installed (KELVRA_SCAN_HELPER names another).
QString scannerHelperPath();
