/*
 * Runs the scanner through a separate helper program on Unix, over a socket pair carrying
 * length-framed messages. start() spawns the helper with its stdin and stdout on one end of the
 * pair, then checks its greeting and version. devices, open and scanPage each send one request
 * through request(), then wait in await() for an answer other than Reading, within that step's
 * bound. A garbled answer, silence, the helper's end or an overdue cancel all go through giveUp,
 * which kills the helper and throws, so the next call starts a new one. cancel touches only the
 * atomic fields and the write lock; on other platforms makeScanner gives null and the methods do
 * nothing.
 */
#include "ProcessScanner.h"

#include "PaperRules.h"
#include "scanner/ScanProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// Passed to posix_spawn so the helper inherits this process's environment.
extern char **environ;
#endif

using namespace ScanProtocol;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const QString kScanner = QStringLiteral("сканер");
const QString kSilent = QStringLiteral("сканер перестал отвечать; сканирование остановлено.");
const QString kStopped = QStringLiteral("сканирование остановлено.");
const QString kNonsense = QStringLiteral("программа сканирования прислала непонятный ответ; сканирование остановлено.");
const QString kEnded = QStringLiteral("программа сканирования неожиданно завершилась; сканирование остановлено.");

// Steady-clock ticks as a plain integer, so the moment of a cancel can be stored in m_cancelledAt
// and loaded later.
Clock::rep nowTicks()
{
    return Clock::now().time_since_epoch().count();
}

} // namespace

QString scannerHelperPath()
{
    // A set environment variable names the helper outright.
    const QString chosen = qEnvironmentVariable("KELVRA_SCAN_HELPER");
    if (!chosen.isEmpty())
        return chosen;
    // Beside the program in the build tree and in a copied folder; installed,
    // in the helpers' folder no user runs programs from (/usr/libexec/kelvra).
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvra-scan");
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1String("/" KELVRA_HELPERS_FROM_BIN "/kelvra-scan"));
    // The installed path is used only when nothing lies beside the program. Otherwise the path
    // beside it is returned even if missing, and makeScanner checks it.
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
    return beside;
}

std::unique_ptr<Scanner> makeScanner()
{
#ifdef Q_OS_UNIX
    const QString helper = scannerHelperPath();
    // A helper that is not executable means no scanner: the caller gets null.
    if (QFileInfo(helper).isExecutable())
        return std::make_unique<ProcessScanner>(helper);
#endif
    return nullptr;
}

#ifdef Q_OS_UNIX

ProcessScanner::ProcessScanner(const QString &helper, Bounds bounds)
    : m_helper(helper), m_bounds(bounds), m_frames(std::make_unique<FrameReader>())
{
}

ProcessScanner::~ProcessScanner()
{
    // Gives the helper the close bound to leave on its own before it is killed.
    stop(m_bounds.close);
}

void ProcessScanner::start()
{
    // A running helper is reused; m_pid returns to 0 only through stop.
    if (m_pid != 0)
        return;
    int ends[2];
    // SOCK_CLOEXEC keeps both ends from leaking into the helper; its stdin and stdout come from
    // dup2, which clears close-on-exec on the copies.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw IntakeError(kScanner, QStringLiteral("программа сканирования не запускается: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Our end is non-blocking, so send and await can poll with their own deadlines instead of
    // hanging in a call.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);

    // The helper's stdin and stdout are its end of the socket; stderr is ours.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], 0);
    posix_spawn_file_actions_adddup2(&files, ends[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so the helper does not inherit signals blocked in the calling thread.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const QByteArray program = QFile::encodeName(m_helper);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        throw IntakeError(kScanner, QStringLiteral("программа сканирования «%1» не запускается: %2")
                                        .arg(m_helper, QString::fromLocal8Bit(std::strerror(failed))));
    }
    {
        // Set under the write lock because cancel may send through m_fd at any time.
        const std::lock_guard lock(m_writing);
        m_fd = ends[0];
    }
    m_pid = pid;
    // A fresh reader, so bytes from an earlier helper are never mixed into this one's frames.
    m_frames = std::make_unique<FrameReader>();

    // A helper that does not greet as this program expects is not used at all.
    Message answer(request(Writer(Hello) << Version, m_bounds.start));
    if (answer.verb() == Error) {
        const auto reason = answer.read<QString>();
        // giveUp always throws, so the later checks run only when the answer is not an Error.
        giveUp(answer.ok() ? reason : kNonsense);
    }
    if (answer.verb() != Hello)
        giveUp(kNonsense);
    if (answer.read<qint32>() != Version)
        giveUp(QStringLiteral("программа сканирования другой версии; переустановите программу."));
}

void ProcessScanner::send(const Writer &request)
{
    const QByteArray bytes = request.frame();
    const std::lock_guard lock(m_writing);
    qsizetype done = 0;
    // Writing is bounded by the close bound. A helper that stops reading leaves the request partly
    // sent, and await then reports it.
    const auto deadline = Clock::now() + m_bounds.close;
    while (m_fd >= 0 && done < bytes.size() && Clock::now() < deadline) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket buffer waits up to 50 ms for room, then retries within the deadline.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else if (!(n < 0 && errno == EINTR)) {
            return;   // the helper is gone; reading the answer tells how
        }
    }
}

QByteArray ProcessScanner::await(milliseconds silence)
{
    auto heard = Clock::now();
    char buffer[1 << 16];
    while (true) {
        // Reading frames only report progress: each one resets the silence clock and is dropped,
        // and the first frame of any other verb is the answer.
        while (std::optional<QByteArray> payload = m_frames->next()) {
            if (Message(*payload).verb() != Reading)
                return *payload;
            heard = Clock::now();
        }
        if (m_frames->broken())
            giveUp(kNonsense);
        const auto now = Clock::now();
        // After a cancel, the helper has m_bounds.cancel to answer; past that the scan is ended as
        // stopped.
        if (m_cancelled && now - Clock::time_point(Clock::duration(m_cancelledAt.load())) > m_bounds.cancel)
            giveUp(kStopped);
        // Silence counts from the last frame heard, so a long scan that keeps sending Reading is
        // not cut off.
        if (now - heard > silence)
            giveUp(kSilent);
        // Polls in 50 ms slices, so the cancel and silence bounds are checked even when nothing
        // arrives.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        // Drains the socket until it would block; a read of 0 means the helper's end has closed.
        while (true) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_frames->append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // End of input or a read error: the helper is gone. This is reported as stopped when a
            // cancel was asked.
            giveUp(m_cancelled ? kStopped : kEnded);
        }
    }
}

QByteArray ProcessScanner::request(const Writer &request, milliseconds silence)
{
    // Not started yet, or already ended by giveUp or stop.
    if (m_pid == 0)
        throw IntakeError(kScanner, QStringLiteral("сканер не открыт."));
    send(request);
    return await(silence);
}

void ProcessScanner::refuse(Message &answer)
{
    // A readable Error answer is thrown as it is and leaves the helper running; any other
    // unexpected answer kills it through giveUp.
    if (answer.verb() == Error) {
        const auto reason = answer.read<QString>();
        if (answer.ok())
            throw IntakeError(kScanner, reason);
    }
    giveUp(kNonsense);
}

void ProcessScanner::giveUp(const QString &reason)
{
    // Zero grace: waitpid is tried once, and a helper that has not already exited is killed.
    stop(milliseconds(0));
    throw IntakeError(kScanner, reason);
}

// Ends the helper: the end of its input asks it to go; after the grace it is killed.
void ProcessScanner::stop(milliseconds grace)
{
    // Shutting our write side gives the helper end of input. It is then checked every 10 ms until
    // the grace runs out, then killed and reaped, so no zombie remains.
    const pid_t pid = pid_t(m_pid.load());
    if (pid == 0)
        return;
    ::shutdown(m_fd, SHUT_WR);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + grace;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        QThread::msleep(10);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (ended == pid && (WIFSIGNALED(status) || WEXITSTATUS(status) != 0)) {
        // A helper that left in time but with a signal or a nonzero code is only logged.
        qWarning("kelvra-scan ended with %s %d", WIFSIGNALED(status) ? "signal" : "exit code",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    // m_fd is reset under the write lock, so cancel never sends to a closed descriptor.
    const std::lock_guard lock(m_writing);
    ::close(m_fd);
    m_fd = -1;
    m_pid = 0;
}

QVector<ScannerDevice> ProcessScanner::devices()
{
    start();
    Message answer(request(Writer(Devices), m_bounds.devices));
    if (answer.verb() != Devices)
        refuse(answer);
    const auto count = answer.read<qint32>();
    // A count outside 0..1000 is treated as a garbled answer before any device is read.
    if (count < 0 || count > 1000)
        giveUp(kNonsense);
    QVector<ScannerDevice> found;
    for (qint32 i = 0; i < count; ++i)
        found.append(answer.read<ScannerDevice>());
    // Checked once after all the reads; a truncated answer fails here.
    if (!answer.ok())
        giveUp(kNonsense);
    return found;
}

void ProcessScanner::open(const ScanSettings &settings)
{
    start();
    // Clears a cancel left from an earlier scan, so its bound does not cut this one short.
    m_cancelled = false;
    Message answer(request(Writer(Open) << settings, m_bounds.open));
    if (answer.verb() != Done)
        refuse(answer);
}

std::optional<QImage> ProcessScanner::scanPage()
{
    Message answer(request(Writer(Scan), m_bounds.page));
    // End means there are no more pages; nullopt tells the caller the scan is over.
    if (answer.verb() == End)
        return std::nullopt;
    if (answer.verb() != Page)
        refuse(answer);
    std::optional<QImage> page = readPage(answer);
    // A Page answer whose picture cannot be read counts as garbled.
    if (!page)
        giveUp(kNonsense);
    return page;
}

void ProcessScanner::cancel()
{
    // The time is stored before the flag, so await, which tests the flag first, finds this
    // cancel's time.
    m_cancelledAt = nowTicks();
    m_cancelled = true;
    const QByteArray bytes = (Writer(Cancel)).frame();
    const std::lock_guard lock(m_writing);
    // Never waits: a helper that reads nothing any more is killed by the bound.
    if (m_fd >= 0)
        ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ProcessScanner::close()
{
    if (m_pid == 0)
        return;
    m_cancelled = false;   // the bound of a cancel is the scan's; closing has its own
    try {
        // Only whether the request completes matters; the answer is not examined.
        Message answer(request(Writer(Close), m_bounds.close));
    } catch (const IntakeError &) {
        // The pages are in; a helper that cannot close is ended with this object.
    }
}

#else

// Without Unix there is no helper: devices finds none and scanPage reports no page.
ProcessScanner::ProcessScanner(const QString &helper, Bounds bounds) : m_helper(helper), m_bounds(bounds) {}
ProcessScanner::~ProcessScanner() = default;
QVector<ScannerDevice> ProcessScanner::devices() { return {}; }
void ProcessScanner::open(const ScanSettings &) {}
std::optional<QImage> ProcessScanner::scanPage() { return std::nullopt; }
void ProcessScanner::cancel() {}
void ProcessScanner::close() {}

#endif
