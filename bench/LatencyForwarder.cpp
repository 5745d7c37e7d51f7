/*
 * Relays TCP connections from a free loopback port to an upstream PostgreSQL server on a
 * background thread. Each chunk read is held for half the configured round trip before it is
 * passed on, so every exchange costs one round trip. The run loop alone owns the links and their
 * delay queues. Counts, the statement trace and the number of undelivered chunks sit in State and
 * are read by other threads under m_mutex through counts, resetCounts, idle and takeTrace. The
 * destructor sets m_stop, wakes ppoll through the pipe and joins the thread before closing any
 * socket.
 */
#include "LatencyForwarder.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A chunk may be sent once due has passed. offset records how much a partial send already wrote.
struct Chunk {
    Clock::time_point due;
    QByteArray bytes;
    qsizetype offset = 0;
};

// Reads the messages a PostgreSQL client sends as they stream past, keeping
// only the start of each statement text.
class PgStatementReader {
public:
    // Only the first 400 bytes of a message body are kept. Longer bodies are skipped past, not
    // stored, so trace text is cut at that length.
    static constexpr int Kept = 400;

    // Calls found(text) for every simple query and every parse of a statement.
    template <typename Found>
    void feed(const char *data, qsizetype size, Found found)
    {
        // The parse is a state machine that spans calls. While m_remaining is 0, bytes gather one
        // at a time into the header; otherwise they belong to the current body.
        for (qsizetype i = 0; i < size;) {
            if (m_remaining == 0) {
                // The header: untyped length during the start-up, type and length after.
                m_header.append(data[i++]);
                // The start-up header is a 4-byte length and a 4-byte code, 8 bytes. Later headers
                // are a 1-byte type and a 4-byte length, 5 bytes. Each length counts itself, so a
                // 'Q' with length 20 has 16 body bytes.
                const int headerSize = m_started ? 5 : 8;
                if (m_header.size() < headerSize)
                    continue;
                const uchar *h = reinterpret_cast<const uchar *>(m_header.constData());
                if (!m_started) {
                    const quint32 length = (quint32(h[0]) << 24) | (quint32(h[1]) << 16) | (quint32(h[2]) << 8) | h[3];
                    const quint32 code = (quint32(h[4]) << 24) | (quint32(h[5]) << 16) | (quint32(h[6]) << 8) | h[7];
                    // An SSL or GSS encryption request is followed by the real start-up message.
                    if (code != 80877103u && code != 80877104u)
                        m_started = true;
                    // Type 0 makes finish report nothing for start-up messages.
                    m_type = 0;
                    m_remaining = qsizetype(length) - 8;
                } else {
                    m_type = h[0];
                    const quint32 length = (quint32(h[1]) << 24) | (quint32(h[2]) << 16) | (quint32(h[3]) << 8) | h[4];
                    m_remaining = qsizetype(length) - 4;
                }
                m_header.clear();
                m_body.clear();
                // A message with no body finishes at once. A length too small for its own header
                // is treated the same.
                if (m_remaining <= 0) {
                    m_remaining = 0;
                    finish(found);
                }
                continue;
            }
            const qsizetype take = std::min(m_remaining, size - i);
            if (m_body.size() < Kept)
                m_body.append(data + i, std::min<qsizetype>(take, Kept - m_body.size()));
            i += take;
            m_remaining -= take;
            if (m_remaining == 0)
                finish(found);
        }
    }

private:
    template <typename Found>
    void finish(Found found)
    {
        if (m_type == 'Q') {
            // The query text ends at the first NUL within the kept bytes, or at the kept length.
            found(QString::fromUtf8(m_body.constData(), qstrnlen(m_body.constData(), m_body.size())));
        } else if (m_type == 'P') {
            // Parse: the statement's name, then its text.
            const qsizetype nameEnd = m_body.indexOf('\0');
            // If the name's terminator lies beyond the kept bytes, the parse reports nothing.
            if (nameEnd >= 0) {
                const char *text = m_body.constData() + nameEnd + 1;
                found(QStringLiteral("(parse) ") + QString::fromUtf8(text, qstrnlen(text, m_body.size() - nameEnd - 1)));
            }
        }
        m_body.clear();
    }

    QByteArray m_header;
    QByteArray m_body;
    qsizetype m_remaining = 0;
    char m_type = 0;
    bool m_started = false;
};

// One accepted client and its upstream socket, with a delay queue for each direction. A side's EOF
// flag stops reading from that side.
struct Link {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
    bool clientEof = false;
    bool serverEof = false;
    // Starting true makes the first client bytes count as a turn.
    bool serverSpoke = true;   // the client's next burst starts a turn
    // The connection is taken as established a full round trip after the accept. Client bytes that
    // arrive earlier are held until after that.
    Clock::time_point notBefore;   // the handshake's round trip
    PgStatementReader statements;
};

// TCP_NODELAY keeps small messages from waiting on the kernel, which would add to the measured
// times.
void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Writes what is due; false when the socket would block with something due left.
bool flush(int fd, std::deque<Chunk> &queue, Clock::time_point now)
{
    // Only chunks already due are sent, and in order. A partial send keeps its offset and returns
    // false, which makes run ask for POLLOUT on that socket.
    while (!queue.empty() && queue.front().due <= now) {
        Chunk &c = queue.front();
        const ssize_t n = ::send(fd, c.bytes.constData() + c.offset, size_t(c.bytes.size() - c.offset), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            queue.clear();   // the peer is gone; the link closes
            return true;
        }
        c.offset += n;
        if (c.offset < c.bytes.size())
            return false;
        queue.pop_front();
    }
    return true;
}

// Collapses whitespace and keeps at most 160 characters: 157 of them followed by "...".
QString simplified(QString text)
{
    text = text.simplified();
    if (text.size() > 160)
        text = text.left(157) + QStringLiteral("...");
    return text;
}

} // namespace

// links is touched only by the run thread. counts, trace and queued are shared with callers and
// changed only under m_mutex.
struct LatencyForwarder::State {
    std::vector<std::unique_ptr<Link>> links;
    Counts counts;
    QStringList trace;
    int queued = 0;   // chunks read and not yet delivered
};

LatencyForwarder::LatencyForwarder(const QString &upstreamHost, int upstreamPort)
    : m_host(upstreamHost), m_upstreamPort(upstreamPort), m_state(std::make_unique<State>())
{
}

LatencyForwarder::~LatencyForwarder()
{
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 0;
        // The written byte makes ppoll return at once instead of at its timeout.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (auto &link : m_state->links) {
        ::close(link->client);
        ::close(link->server);
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Binding port 0 on loopback lets the system choose a free port, which getsockname reads back into
// m_port. On failure, why receives the failed step and the system's error text.
bool LatencyForwarder::start(QString *why)
{
    auto fail = [&](const char *what) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return fail("socket");
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    if (::listen(m_listen, 16) != 0)
        return fail("listen");
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    setNonBlocking(m_listen);
    if (::pipe(m_wake) != 0)
        return fail("pipe");
    // The thread starts only after the socket and the pipe exist.
    m_thread = std::thread([this] { run(); });
    return true;
}

LatencyForwarder::Counts LatencyForwarder::counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->counts;
}

void LatencyForwarder::resetCounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->counts = Counts();
}

// Counts only chunks still held here, not bytes already handed to the kernel.
bool LatencyForwarder::idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->queued == 0;
}

QStringList LatencyForwarder::takeTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns the lines gathered so far and leaves the trace empty.
    return std::exchange(m_state->trace, {});
}

void LatencyForwarder::run()
{
    State &s = *m_state;
    // One recv reads at most 256 KB, and each read becomes one chunk.
    std::vector<char> buffer(256 * 1024);
    const QByteArray host = m_host.toLatin1();

    while (!m_stop) {
        const Clock::time_point now = Clock::now();

        // Deliver what is due; close a link once one side has ended and all it sent is delivered.
        std::vector<bool> blockedToServer(s.links.size()), blockedToClient(s.links.size());
        // queued drops by the number of chunks fully delivered.
        for (size_t i = 0; i < s.links.size(); ++i) {
            Link &l = *s.links[i];
            const size_t before = l.toServer.size() + l.toClient.size();
            blockedToServer[i] = !flush(l.server, l.toServer, now);
            blockedToClient[i] = !flush(l.client, l.toClient, now);
            const size_t after = l.toServer.size() + l.toClient.size();
            if (after != before) {
                std::lock_guard<std::mutex> lock(m_mutex);
                s.queued -= int(before - after);
            }
        }
        // The loop runs backwards so that erasing keeps the earlier indices valid. The blocked
        // vectors are erased alongside, because the poll entries are built by the same index.
        for (size_t i = s.links.size(); i-- > 0;) {
            Link &l = *s.links[i];
            // A link closes once one side has ended and everything that side sent has gone out.
            // Chunks still queued toward the ended side are dropped and taken off queued.
            if ((l.clientEof && l.toServer.empty()) || (l.serverEof && l.toClient.empty())) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    s.queued -= int(l.toServer.size() + l.toClient.size());
                }
                ::close(l.client);
                ::close(l.server);
                s.links.erase(s.links.begin() + std::ptrdiff_t(i));
                blockedToServer.erase(blockedToServer.begin() + std::ptrdiff_t(i));
                blockedToClient.erase(blockedToClient.begin() + std::ptrdiff_t(i));
            }
        }

        // Wait for input, a blocked write, or the next chunk falling due.
        std::vector<pollfd> fds;
        // Slot 0 is the wake pipe and slot 1 the listening socket. Link i then uses slots 2 + 2i
        // for the client and 3 + 2i for the server, which the reading loop below relies on.
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        Clock::time_point next = Clock::time_point::max();
        for (size_t i = 0; i < s.links.size(); ++i) {
            Link &l = *s.links[i];
            // A side is polled for input only until it ends, and for output only while a write to
            // it is blocked.
            fds.push_back({l.client, short((l.clientEof ? 0 : POLLIN) | (blockedToClient[i] ? POLLOUT : 0)), 0});
            fds.push_back({l.server, short((l.serverEof ? 0 : POLLIN) | (blockedToServer[i] ? POLLOUT : 0)), 0});
            if (!l.toServer.empty() && !blockedToServer[i])
                next = std::min(next, l.toServer.front().due);
            if (!l.toClient.empty() && !blockedToClient[i])
                next = std::min(next, l.toClient.front().due);
        }
        // The wait is at most 50 ms, so m_stop and round-trip changes take effect within that
        // time. It is shorter when a chunk falls due sooner, and 0 when one is already overdue.
        timespec timeout{0, 50'000'000};
        if (next != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
            const long long ns = std::clamp<long long>(wait, 0, 50'000'000);
            timeout = {0, long(ns)};
        }
        // An interrupted wait goes round again. Any other error ends the thread.
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;

        const Clock::time_point arrived = Clock::now();
        // m_rttMs × 500 µs is half the round trip; at 40 ms it is 20,000 µs.
        const auto half = std::chrono::microseconds(m_rttMs.load() * 500);

        // Accepts until the non-blocking listener has nothing left.
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                if (client < 0)
                    break;
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(quint16(m_upstreamPort));
                inet_pton(AF_INET, host.constData(), &address.sin_addr);
                // The upstream connect is made before the socket is set non-blocking, so it
                // completes here. If it fails, the client is closed at once.
                if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                    continue;
                }
                setNonBlocking(client);
                setNonBlocking(server);
                auto link = std::make_unique<Link>();
                link->client = client;
                link->server = server;
                // The handshake costs a full round trip and is counted as both a turn and a
                // connection.
                link->notBefore = arrived + 2 * half;
                s.links.push_back(std::move(link));
                std::lock_guard<std::mutex> lock(m_mutex);
                ++s.counts.connections;
                ++s.counts.turns;
            }
        }

        for (size_t i = 0; i < s.links.size(); ++i) {
            Link &l = *s.links[i];
            const pollfd &c = fds[2 + 2 * i];
            const pollfd &v = fds[3 + 2 * i];
            if (!l.clientEof && (c.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.client, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    // A chunk is due half a round trip after it arrives, or after the handshake if
                    // that ends later, and never before the chunk ahead of it. At RTT 40 with the
                    // accept at 0, bytes arriving at 5 are due at max(5, 40) + 20 = 60.
                    Clock::time_point due = std::max(arrived, l.notBefore) + half;
                    if (!l.toServer.empty())
                        due = std::max(due, l.toServer.back().due);
                    l.toServer.push_back({due, QByteArray(buffer.data(), n)});
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++s.queued;
                    s.counts.bytesToServer += n;
                    // A turn is counted only for the first client burst after the server has
                    // answered, so a message split across several reads counts once.
                    if (l.serverSpoke) {
                        ++s.counts.turns;
                        l.serverSpoke = false;
                    }
                    // The turn number is copied so the trace lines carry the turn their statements
                    // started.
                    const int turn = s.counts.turns;
                    l.statements.feed(buffer.data(), n, [&](const QString &text) {
                        if (m_tracing)
                            s.trace << QStringLiteral("%1: %2").arg(turn, 3).arg(simplified(text));
                    });
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    l.clientEof = true;
                }
            }
            if (!l.serverEof && (v.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.server, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    // Server bytes have no handshake wait and are due half a round trip after
                    // arrival, in order.
                    Clock::time_point due = arrived + half;
                    if (!l.toClient.empty())
                        due = std::max(due, l.toClient.back().due);
                    l.toClient.push_back({due, QByteArray(buffer.data(), n)});
                    // Marks that the next client bytes start a new turn.
                    l.serverSpoke = true;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++s.queued;
                    s.counts.bytesToClient += n;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    l.serverEof = true;
                }
            }
        }
    }
}
