// kelvra-scan: the scanner helper. It is the only program that loads SANE, so
// a device back end that hangs or crashes takes this process with it and the
// clerk's program goes on. It answers the program over stdin and stdout (see
// ScanProtocol.h); SANE's own chatter goes to stderr.
#include "SaneScanner.h"
#include "ScanProtocol.h"

#include "scanner/IntakeError.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ScanProtocol;

namespace {

// The program's end of the conversation, away from fds 0 and 1, so that
// nothing a back end prints can be taken for a reply.
struct Channel {
    int in = -1;
    int out = -1;
};

Channel takeChannel()
{
    Channel c{fcntl(0, F_DUPFD_CLOEXEC, 3), fcntl(1, F_DUPFD_CLOEXEC, 3)};
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
        ::close(null);
    }
    dup2(2, 1);
    return c;
}

// For tests: KELVRA_SCAN_FAULT="STEP ACTION" makes the helper fail at one
// step, as a broken back end would. STEP is a request verb ("devices",
// "open", "close") or "scan:N" for the middle of the N-th page; ACTION is
// "exit", "crash", "hang" or "garbage".
class Fault {
public:
    Fault()
    {
        const QByteArrayList parts = qgetenv("KELVRA_SCAN_FAULT").split(' ');
        if (parts.size() == 2) {
            m_step = parts.at(0);
            m_action = parts.at(1);
        }
    }
    void at(const QByteArray &step, int out) const
    {
        if (step != m_step)
            return;
        if (m_action == "exit")
            _exit(3);
        if (m_action == "crash") {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::abort();
        }
        if (m_action == "garbage") {
            const char nonsense[] = "\0\0\0\5junk!";
            [[maybe_unused]] const ssize_t written = ::write(out, nonsense, sizeof nonsense - 1);
            return;
        }
        if (m_action == "hang") {
            while (true)
                pause();
        }
    }

private:
    QByteArray m_step;
    QByteArray m_action;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

class Helper {
public:
    explicit Helper(Channel channel)
        : m_channel(channel), m_scanner(makeSaneScanner([this] { reading(); }))
    {
    }

    int run()
    {
        std::thread(&Helper::listen, this).detach();
        while (true) {
            const std::optional<QByteArray> payload = nextRequest();
            if (!payload)
                break;
            Message request(*payload);
            if (!answer(request))
                break;
        }
        m_scanner->close();
        return 0;
    }

private:
    // Requests in; a cancel goes straight to the scanner, whatever the main
    // thread is doing. The end of input ends the helper, at the latest a few
    // seconds on, so that a helper stuck in a back end does not outlive the program.
    void listen()
    {
        FrameReader frames;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(m_channel.in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            frames.append(buffer, n);
            while (std::optional<QByteArray> payload = frames.next()) {
                if (Message(*payload).verb() == Cancel)
                    m_scanner->cancel();
                else
                    push(*payload);
            }
            if (frames.broken())
                break;
        }
        m_scanner->cancel();
        push(std::nullopt);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(0);
    }

    void push(const std::optional<QByteArray> &payload)
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(payload);
        m_arrived.notify_one();
    }

    // The next request; nothing once the program has gone.
    std::optional<QByteArray> nextRequest()
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait(lock, [this] { return !m_requests.empty(); });
        std::optional<QByteArray> payload = m_requests.front();
        m_requests.pop_front();
        return payload;
    }

    bool send(const Writer &reply) { return writeAll(m_channel.out, reply.frame()); }

    bool answer(Message &request)
    {
        const QByteArray &verb = request.verb();
        m_fault.at(verb, m_channel.out);
        try {
            if (verb == Hello)
                return hello(request);
            if (verb == Devices) {
                Writer reply(Devices);
                const QVector<ScannerDevice> devices = m_scanner->devices();
                reply << qint32(devices.size());
                for (const ScannerDevice &device : devices)
                    reply << device;
                return send(reply);
            }
            if (verb == Open) {
                const auto settings = request.read<ScanSettings>();
                if (!request.ok())
                    return send(Writer(Error) << QStringLiteral("сканер не принял настройки."));
                m_pages = 0;
                m_scanner->open(settings);
                return send(Writer(Done));
            }
            if (verb == Scan)
                return scan();
            if (verb == Close) {
                m_scanner->close();
                return send(Writer(Done));
            }
            return send(Writer(Error) << QStringLiteral("программа сканирования не знает запроса «%1».").arg(QString::fromLatin1(verb)));
        } catch (const IntakeError &e) {
            return send(Writer(Error) << e.reason());
        } catch (const std::exception &e) {
            return send(Writer(Error) << QString::fromLocal8Bit(e.what()));
        }
    }

    bool hello(Message &request)
    {
        const auto version = request.read<qint32>();
        if (version != Version) {
            return send(Writer(Error) << QStringLiteral("программа сканирования другой версии (протокол %1, программа ждёт %2).")
                                             .arg(Version)
                                             .arg(version));
        }
        return send(Writer(Hello) << Version);
    }

    bool scan()
    {
        ++m_pages;
        m_lastSign = {};
        const std::optional<QImage> page = m_scanner->scanPage();
        if (!page)
            return send(Writer(End));
        Writer reply(Page);
        writePage(reply, *page);
        return send(reply);
    }

    // A sign of life now and then while a page is read; the program gives up
    // on a helper that stays silent too long.
    void reading()
    {
        m_fault.at("scan:" + QByteArray::number(m_pages), m_channel.out);
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastSign < std::chrono::milliseconds(250))
            return;
        m_lastSign = now;
        if (!send(Writer(Reading)))
            _exit(0);
    }

    Channel m_channel;
    Fault m_fault;
    std::unique_ptr<Scanner> m_scanner;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::optional<QByteArray>> m_requests;
    int m_pages = 0;
    std::chrono::steady_clock::time_point m_lastSign;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvra-scan %s\n", KELVRA_VERSION);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "kelvra-scan: Kelvra's scanner helper, started by the program; it takes no arguments.\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Lives as long as the process: its listening thread is never joined.
    auto *helper = new Helper(takeChannel());
    return helper->run();
}
