#include "ReasonReporter.h"

#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "TtyWait.h"

namespace d2xx_tty {

ReasonReporter::ReasonReporter(std::string prefix, std::function<void(const std::string&)> emit)
    : m_prefix(std::move(prefix)), m_emit(std::move(emit)) {}

// Compares device, kind, path and detail with the last line told, whichever device that was for.
// Busy on device 0 twice gives one line; if device 1 fails in between, device 0's next Busy is
// told again.
void ReasonReporter::failed(int deviceNumber, const OpenReason& reason) {
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        // Kept whether or not it is told: another device's line in between tells nothing
        // about this one.
        if (deviceNumber >= 0 && deviceNumber < kKeptReasons) m_reasons[deviceNumber] = reason;
        auto current = std::make_pair(deviceNumber, reason);
        if (m_last == current) return;
        m_last = std::move(current);
        line = m_prefix + ": " + describe(deviceNumber, reason) + "\n";
    }
    // Called after the lock is released, so a slow write does not hold up other threads, and an
    // emit that calls back into the reporter does not deadlock.
    m_emit(line);
}

bool ReasonReporter::toldLast(int deviceNumber, OpenReasonKind kind,
                              const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return m_last && m_last->first == deviceNumber && m_last->second.kind == kind &&
           m_last->second.path == path;
}

// Forgets the last line even if it was about another device, so that device's unchanged reason
// would be told once more.
void ReasonReporter::opened(int deviceNumber, const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_last.reset();
    m_openedAt[deviceNumber] = path;
    m_reasons.erase(deviceNumber);
}

// Takes no lock of its own: lastPath locks m_mutex, which is not recursive.
bool ReasonReporter::openedBefore(int deviceNumber, const std::string& path) const {
    return !path.empty() && lastPath(deviceNumber) == path;
}

std::string ReasonReporter::lastPath(int deviceNumber) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_openedAt.find(deviceNumber);
    return found == m_openedAt.end() ? std::string() : found->second;
}

std::string ReasonReporter::lastReason(int deviceNumber) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_reasons.find(deviceNumber);
    return found == m_reasons.end() ? std::string() : describe(deviceNumber, found->second);
}

namespace {

// How long a line may wait for room on standard error, all told: a reader that is behind has
// time to catch up, and one that has stopped holds the caller up for no longer.
constexpr std::chrono::milliseconds kRoomWait{100};

// Sends up to `size` bytes to standard error without waiting once poll has found room there: a
// socket (the journal's stream) with MSG_DONTWAIT, anything else at most PIPE_BUF at a time,
// which a pipe with room takes without blocking. How many went, or -1 with errno.
ssize_t sendWithRoom(const char* bytes, std::size_t size) {
    const ssize_t sent = send(STDERR_FILENO, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK) return sent;
    return write(STDERR_FILENO, bytes, std::min<std::size_t>(size, PIPE_BUF));
}

// Writes what of `line` goes in before kRoomWait has passed. A signal ends it as well: the
// caller may have to act on the signal (a window's thread, ending on SIGTERM), and a line
// about a device is not worth keeping it from that.
void writeWhatGoesIn(const std::string& line) {
    const Deadline end(Deadline::Clock::now() + kRoomWait);
    std::size_t done = 0;
    while (done < line.size()) {
        pollfd entry{STDERR_FILENO, POLLOUT, 0};
        if (poll(&entry, 1, end.remainingMs()) <= 0 || (entry.revents & POLLOUT) == 0) return;
        const ssize_t n = sendWithRoom(line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void writeToStandardError(const std::string& line) {
    // Block SIGPIPE for this thread while writing; if the write raised it, take it back
    // before unblocking, unless it was pending already.
    sigset_t pipe;
    sigset_t old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    writeWhatGoesIn(line);
    sigpending(&pending);
    if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Asks the dynamic linker which loaded object holds this very function, so inside a shared library
// the answer is the library's name and not the program's.
std::string ownFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFileName), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        return std::filesystem::path(info.dli_fname).filename().string();
    }
    return "d2xx_tty";
}

ReasonReporter& reasonReporter() {
    static ReasonReporter reporter(ownFileName(), writeToStandardError);
    return reporter;
}

}  // namespace d2xx_tty
