// The start-up watch where Qt talks to a display server: Qt's messages and the server's words on
// standard error held back in a memory file, Qt's fatal message and the SIGALRM bound turned
// into the one line.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "DisplayLines.h"

namespace app {

namespace {

// Messages after the 64th are dropped, so a start that logs heavily keeps its first ones and
// memory stays bounded.
constexpr std::size_t kHeldMessages = 64;
constexpr std::size_t kHeldBytes = std::size_t{64} * 1024;

}  // namespace

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// One watch at a time; the signal handler and Qt's message handler reach it here.
struct Watch {
    std::string program;
    DisplaySettings settings;
    std::string noAnswer;
    // Both descriptors are -1 while nothing is held. capture is only opened once savedError is
    // valid, and finished() relies on that to put standard error back.
    int savedError = -1;
    int capture = -1;
    QtMessageHandler previous = nullptr;
    struct sigaction previousAlarm {};
    sigset_t previousMask{};
    // Qt calls the message handler on whichever thread logs, so held needs this lock once
    // onMessage is installed.
    std::mutex heldLock;
    std::vector<HeldMessage> held;
};

Watch g_watch;
// The signal handler reads these plain copies instead of g_watch's strings. The pointer leads into
// g_watch.noAnswer, which must stay unchanged while the alarm is armed.
const char* volatile g_noAnswerText = nullptr;
volatile std::size_t g_noAnswerSize = 0;
volatile sig_atomic_t g_noAnswerFd = STDERR_FILENO;

// Copes with partial writes: if 60 of 100 bytes are taken, the next pass writes the remaining 40.
// An interrupted write is retried; another failure drops the rest, as there is nowhere left to
// report it.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// May interrupt Qt while it holds a lock or is inside malloc, so it only writes text made
// beforehand and leaves by _exit, which runs no destructors or atexit handlers.
extern "C" void onNoAnswer(int) {
    writeAll(g_noAnswerFd, g_noAnswerText, g_noAnswerSize);
    _exit(kNoDisplayExitStatus);
}

std::string captured() {
    std::string text;
    if (g_watch.capture < 0) return text;
    text.resize(kHeldBytes);
    // After dup2 the capture shares its file offset with standard error. pread leaves that offset
    // alone, so later writes still land at the end. Text beyond kHeldBytes is not returned.
    const ssize_t n = pread(g_watch.capture, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

StartMessages heldMessages() {
    StartMessages messages;
    const std::lock_guard lock(g_watch.heldLock);
    for (const HeldMessage& held : g_watch.held)
        messages.warnings.push_back(held.text.toStdString());
    return messages;
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Cancelled first, or the alarm could fire while the line is being built and end the
        // program with the no-answer text instead.
        alarm(0);
        StartMessages messages = heldMessages();
        messages.fatal = text.toStdString();
        messages.standardError = captured();
        const std::string line = noDisplayLine(g_watch.program, g_watch.settings, messages) + "\n";
        writeAll(g_noAnswerFd, line.data(), line.size());
        // Qt would abort once this returns.
        _exit(kNoDisplayExitStatus);
    }
    const std::lock_guard lock(g_watch.heldLock);
    if (g_watch.held.size() < kHeldMessages)
        g_watch.held.push_back(
            {type, context.category != nullptr ? context.category : "default", text});
}

}  // namespace

DisplayStartWatch::DisplayStartWatch(std::string program, DisplaySettings settings,
                                     std::chrono::seconds bound)
    : m_watching(true) {
    g_watch.program = std::move(program);
    g_watch.settings = std::move(settings);
    g_watch.noAnswer = noAnswerLine(g_watch.program, g_watch.settings, bound) + "\n";
    g_watch.held.clear();
    // The copy gets number 3 or higher, so it cannot take the place of a closed standard
    // descriptor. If this or the memory file fails, nothing is captured and standard error stays
    // as it was.
    g_watch.savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_watch.savedError >= 0) {
        g_watch.capture = memfd_create("velmora-start-errors", MFD_CLOEXEC);
        if (g_watch.capture >= 0 && dup2(g_watch.capture, STDERR_FILENO) < 0) {
            close(g_watch.capture);
            g_watch.capture = -1;
        }
    }
    g_noAnswerFd = g_watch.savedError >= 0 ? g_watch.savedError : STDERR_FILENO;
    g_noAnswerText = g_watch.noAnswer.data();
    g_noAnswerSize = g_watch.noAnswer.size();
    // A parent's blocked mask and its ignored dispositions survive exec: the alarm is ours
    // to arm only with both set here. Threads Qt starts meanwhile inherit the open mask.
    struct sigaction action {};
    action.sa_handler = onNoAnswer;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &g_watch.previousAlarm);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &g_watch.previousMask);
    g_watch.previous = qInstallMessageHandler(onMessage);
    // Armed last, when text, handler and mask are in place. The default bound gives alarm(5); a
    // bound of 0 would arm nothing.
    alarm(static_cast<unsigned>(bound.count()));
}

void DisplayStartWatch::refuse(const std::string& reason) {
    alarm(0);
    StartMessages messages = heldMessages();
    messages.fatal = reason;
    messages.standardError = captured();
    const std::string line = noDisplayLine(g_watch.program, g_watch.settings, messages) + "\n";
    writeAll(g_noAnswerFd, line.data(), line.size());
    _exit(kNoDisplayExitStatus);
}

DisplayStartWatch::~DisplayStartWatch() {
    finished();
}

void DisplayStartWatch::finished() {
    // After an explicit finished(), the destructor's call stops here.
    if (!m_watching) return;
    m_watching = false;
    // Cancelled before the earlier SIGALRM disposition returns, because a late alarm would then
    // act on that one, whose default ends the process.
    alarm(0);
    sigaction(SIGALRM, &g_watch.previousAlarm, nullptr);
    pthread_sigmask(SIG_SETMASK, &g_watch.previousMask, nullptr);
    qInstallMessageHandler(g_watch.previous);
    // Read before the capture is closed, but written only once standard error is back; earlier it
    // would go into the memory file again.
    const std::string held = captured();
    if (g_watch.capture >= 0) {
        dup2(g_watch.savedError, STDERR_FILENO);
        close(g_watch.capture);
        g_watch.capture = -1;
    }
    if (g_watch.savedError >= 0) close(g_watch.savedError);
    g_watch.savedError = -1;
    g_noAnswerFd = STDERR_FILENO;
    writeAll(STDERR_FILENO, held.data(), held.size());
    std::vector<HeldMessage> messages;
    {
        // Swapped out so that the previous handler runs without the lock held.
        const std::lock_guard lock(g_watch.heldLock);
        messages.swap(g_watch.held);
    }
    for (const HeldMessage& message : messages)
        g_watch.previous(message.type,
                         QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()),
                         message.text);
}

}  // namespace app
