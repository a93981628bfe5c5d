/*
 * Guards the making of Qt's application object against a display that fails or never answers.
 * DisplayStartWatch's constructor diverts standard error into a memory file, takes over SIGALRM
 * and Qt's message handler, and arms an alarm; finished() undoes this and replays what was held.
 * The alarm, a fatal Qt message and refuse() each end the process with one line instead. Handlers
 * receive no object pointer, so their state lives in g_watch and the volatile globals beside it,
 * which must be filled before the handlers are installed.
 */
#include "DisplayCheck.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "Printable.h"

namespace app {

namespace {

constexpr std::size_t kValueLimit = 200;    // an environment or command-line value
constexpr std::size_t kMessageLimit = 400;  // one message of Qt's or of the server's
constexpr std::size_t kHeldMessages = 64;
constexpr std::size_t kHeldBytes = std::size_t{64} * 1024;

// An unset variable and an empty one both come back as "", so the code that uses the settings
// needs only empty() to tell whether there is a value.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string escapedValue(std::string_view value) {
    return text_escape::printable(value, kValueLimit);
}

// An option outranks the variable for the same thing, and only the winner is named. With -platform
// xcb, DISPLAY=:0 and no Wayland variable the text begins "platform xcb (-platform), the X display
// :0, no Wayland display named".
std::string tried(const DisplaySettings& s) {
    std::string text;
    if (!s.platformArgument.empty())
        text = "platform " + escapedValue(s.platformArgument) + " (-platform), ";
    else if (!s.qtPlatform.empty())
        text = "platform " + escapedValue(s.qtPlatform) + " (QT_QPA_PLATFORM), ";
    if (!s.displayArgument.empty())
        text += "the X display " + escapedValue(s.displayArgument) + " (-display)";
    else if (!s.x11Display.empty())
        text += "the X display " + escapedValue(s.x11Display);
    else
        text += "no X display (DISPLAY is not set)";
    if (!s.waylandDisplay.empty())
        text += ", the Wayland display " + escapedValue(s.waylandDisplay);
    else
        text += ", no Wayland display named (WAYLAND_DISPLAY is not set)";
    return text;
}

std::string needs(const std::string& program) {
    return program + " needs an X11 or Wayland session";
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
        text.remove_suffix(1);
    return std::string(text);
}

// One part of the line, which joins its parts with "; ".
std::string part(std::string_view text) {
    std::string cut = trimmed(text);
    while (!cut.empty() && (cut.back() == '.' || cut.back() == ';')) cut.pop_back();
    return text_escape::printable(cut, kMessageLimit);
}

// Qt's fatal message is a paragraph about reinstalling the application and a list of plugins;
// its reason is the part that matters.
std::string fatalReason(std::string_view fatal) {
    // Only the first line is kept; without a newline find() gives npos and substr() keeps the
    // whole text.
    fatal = fatal.substr(0, fatal.find('\n'));
    for (const std::string_view noise :
         {std::string_view("This application failed to start because "),
          std::string_view(" Reinstalling the application may fix this problem.")}) {
        const std::size_t at = fatal.find(noise);
        if (at == std::string_view::npos) continue;
        fatal = at == 0 ? fatal.substr(noise.size()) : fatal.substr(0, at);
    }
    return trimmed(fatal);
}

bool anyMentions(const std::vector<std::string>& warnings, std::string_view text) {
    return std::any_of(warnings.begin(), warnings.end(), [text](const std::string& warning) {
        return warning.find(text) != std::string::npos;
    });
}

// The Debian package that holds a platform plugin Qt looked for and did not find.
std::string missingPluginHint(const std::vector<std::string>& warnings) {
    constexpr std::string_view notFound = "Could not find the Qt platform plugin \"";
    for (const std::string& warning : warnings) {
        const std::size_t at = warning.find(notFound);
        if (at == std::string::npos) continue;
        const std::size_t start = at + notFound.size();
        // If the closing quote is missing, the count is still larger than what remains, and
        // substr() stops at the end of the warning.
        std::string name = warning.substr(start, warning.find('"', start) - start);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.starts_with("wayland"))
            return "the Wayland platform plugins come with Debian's package qt6-wayland";
        if (name == "xcb") return "the xcb platform plugin comes with Debian's package libqt6gui6";
    }
    return {};
}

}  // namespace

DisplaySettings DisplaySettings::fromEnvironment(std::string platformArgument,
                                                 std::string displayArgument) {
    DisplaySettings s;
    s.platformArgument = std::move(platformArgument);
    s.displayArgument = std::move(displayArgument);
    s.qtPlatform = environment("QT_QPA_PLATFORM");
    s.x11Display = environment("DISPLAY");
    s.waylandDisplay = environment("WAYLAND_DISPLAY");
    s.xAuthority = environment("XAUTHORITY");
    // Told by its type, without opening it: opening a FIFO for reading waits for a writer.
    struct stat status {};
    // stat() follows symbolic links, so a link to a FIFO counts as one. A path that cannot be
    // examined counts as no FIFO.
    s.xAuthorityIsFifo = !s.xAuthority.empty() && stat(s.xAuthority.c_str(), &status) == 0 &&
                         S_ISFIFO(status.st_mode);
    return s;
}

std::string noDisplayLine(const std::string& program, const DisplaySettings& settings,
                          const StartMessages& messages) {
    std::string line = program + ": cannot show the window (" + tried(settings) + "): ";
    // Decides how the captured text is introduced: only after a failed X connection is it put down
    // to the X server.
    const bool x11Failed = anyMentions(messages.warnings, "could not connect to display");
    const std::string server = trimmed(messages.standardError);
    if (!server.empty())
        line += (x11Failed ? "the X server refused the connection: " : "standard error: ") +
                part(server) + "; ";
    std::string said;
    for (const std::string& warning : messages.warnings) {
        // Qt adds this to every start of the xcb plugin that fails; a plugin that got as far as
        // connecting was loaded, libxcb-cursor and all.
        if (x11Failed && warning.find("libxcb-cursor0 is needed") != std::string::npos) continue;
        said += (said.empty() ? "" : "; ") + part(warning);
    }
    const std::string reason = fatalReason(messages.fatal);
    if (!reason.empty()) said += (said.empty() ? "" : "; ") + part(reason);
    if (!said.empty()) line += "Qt says: " + said + "; ";
    const std::string hint = missingPluginHint(messages.warnings);
    if (!hint.empty()) line += hint + "; ";
    return line + needs(program);
}

std::string noAnswerLine(const std::string& program, const DisplaySettings& settings,
                         std::chrono::seconds bound) {
    std::string line = program + ": cannot show the window (" + tried(settings) +
                       "): no answer within " + std::to_string(bound.count()) + " s; ";
    if (settings.xAuthorityIsFifo)
        line += "XAUTHORITY names a FIFO, not a file: " + escapedValue(settings.xAuthority) + "; ";
    return line + needs(program);
}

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
    // A duplicate of the real standard error, or -1. `capture` is the memory file standing in for
    // it, and is only opened once savedError is valid; finished() relies on that when it puts the
    // descriptor back.
    int savedError = -1;
    int capture = -1;
    QtMessageHandler previous = nullptr;
    struct sigaction previousAlarm {};
    sigset_t previousMask{};
    // Guards `held`, since Qt may call the message handler from any thread that logs.
    std::mutex heldLock;
    std::vector<HeldMessage> held;
};

Watch g_watch;
// Plain pointer and size, because a signal handler must not allocate or build strings. They point
// into g_watch.noAnswer, which must not change while the alarm is armed.
const char* volatile g_noAnswerText = nullptr;
volatile std::size_t g_noAnswerSize = 0;
volatile sig_atomic_t g_noAnswerFd = STDERR_FILENO;

// Carries on after a partial write or an interrupting signal and gives up silently on any other
// error. It calls nothing but write(), so the signal handler can use it.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

extern "C" void onNoAnswer(int) {
    writeAll(g_noAnswerFd, g_noAnswerText, g_noAnswerSize);
    // _exit() runs no destructors or exit handlers, which could block or deadlock in a process
    // interrupted at an arbitrary point.
    _exit(kNoDisplayExitStatus);
}

std::string captured() {
    std::string text;
    if (g_watch.capture < 0) return text;
    text.resize(kHeldBytes);
    // pread() leaves the file offset alone. The offset is shared with descriptor 2, so an ordinary
    // read would move the place where the next error text lands. At most the first kHeldBytes,
    // 65536, are returned; an error or an empty file gives "".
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
        // The alarm goes off first, so that it cannot end the process halfway through this line
        // with a second one.
        alarm(0);
        // heldMessages() takes heldLock itself. This branch therefore has to stay above the lock
        // taken below: std::mutex is not recursive, and the thread would wait for itself.
        StartMessages messages = heldMessages();
        messages.fatal = text.toStdString();
        messages.standardError = captured();
        const std::string line = noDisplayLine(g_watch.program, g_watch.settings, messages) + "\n";
        writeAll(g_noAnswerFd, line.data(), line.size());
        // Qt would abort once this returns.
        _exit(kNoDisplayExitStatus);
    }
    const std::lock_guard lock(g_watch.heldLock);
    // The first 64 messages are kept and later ones dropped, which bounds the list. The category
    // is copied into a string because the context's pointer need not outlive this call.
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
    // Composed now, while allocating is still allowed; the signal handler only writes it out.
    g_watch.noAnswer = noAnswerLine(g_watch.program, g_watch.settings, bound) + "\n";
    g_watch.held.clear();
    // The 3 keeps the duplicate clear of descriptors 0 to 2, even if one of them is closed. If
    // duplicating fails, nothing is captured and error text goes straight out.
    g_watch.savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_watch.savedError >= 0) {
        g_watch.capture = memfd_create("velmora-start-errors", MFD_CLOEXEC);
        if (g_watch.capture >= 0 && dup2(g_watch.capture, STDERR_FILENO) < 0) {
            close(g_watch.capture);
            g_watch.capture = -1;
        }
    }
    // The real standard error, since descriptor 2 may now lead into the memory file, where the
    // last line would be lost with the process.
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
    // Armed last, once the handler and its text are in place. alarm(0) would arm nothing, so a
    // bound of 0 s means no limit.
    alarm(static_cast<unsigned>(bound.count()));
}

// Takes the same route as a fatal message: `reason` passes through fatalReason, so only its first
// line is shown. finished() does not run, and what was held appears only as far as the line quotes
// it.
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
    if (!m_watching) return;
    // Cleared at once, so that the destructor does nothing after an explicit call.
    m_watching = false;
    alarm(0);
    sigaction(SIGALRM, &g_watch.previousAlarm, nullptr);
    pthread_sigmask(SIG_SETMASK, &g_watch.previousMask, nullptr);
    qInstallMessageHandler(g_watch.previous);
    // Read before the memory file is closed, and written only once descriptor 2 is the real
    // standard error again.
    const std::string held = captured();
    if (g_watch.capture >= 0) {
        dup2(g_watch.savedError, STDERR_FILENO);
        close(g_watch.capture);
        g_watch.capture = -1;
    }
    if (g_watch.savedError >= 0) close(g_watch.savedError);
    g_watch.savedError = -1;
    // savedError is closed by now, and its number may be reused for another file.
    g_noAnswerFd = STDERR_FILENO;
    writeAll(STDERR_FILENO, held.data(), held.size());
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(g_watch.heldLock);
        // Taken out under the lock but passed on after it is released, so the earlier handler
        // never runs with heldLock held. Source file and line were not kept, so they are replayed
        // as null and 0.
        messages.swap(g_watch.held);
    }
    for (const HeldMessage& message : messages)
        g_watch.previous(message.type,
                         QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()),
                         message.text);
}

}  // namespace app
