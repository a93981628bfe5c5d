// Starting on displays that exist but will not have the window: an X server that refuses the
// connection or has no such screen, displays that accept a connection and never answer, a
// Wayland session Qt has no plugin for; and one that Qt finds on its own. Runs Xvfb and Weston
// where they are installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Deadline.h"
#include "ProgramRun.h"
#include "RowName.h"
#include "TracedVelmora.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test_support::PrintTo;

const Strings kNoSession = {"DISPLAY",         "WAYLAND_DISPLAY",  "WAYLAND_SOCKET",
                            "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XAUTHORITY",
                            "XDG_RUNTIME_DIR"};

Strings with(Strings base, const Strings& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

bool installed(const char* tool) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (fs::exists(fs::path(dir) / tool)) return true;
    return false;
}

// Polls `done` as the other helpers wait for files; false if it does not hold in time.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A listening socket that takes connections into its backlog and never says a word.
class SilentListener {
public:
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() {
        for (const int fd : m_fds) close(fd);
        if (!m_path.empty()) fs::remove(m_path);
    }

    // On 127.0.0.1 at the port of the first free X display number from 300.
    static std::unique_ptr<SilentListener> tcp() {
        auto listener = std::unique_ptr<SilentListener>(new SilentListener);
        for (int number = 300; number < 400; ++number) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, 8) == 0) {
                listener->m_fds.push_back(fd);
                listener->display = "127.0.0.1:" + std::to_string(number);
                return listener;
            }
            close(fd);
        }
        return nullptr;
    }

    // An X server's abstract socket for a display number nothing serves, from 200 on, away from
    // the dead displays of other tests. The bind claims the number: one that another process
    // took meanwhile fails, and the next is tried.
    static std::unique_ptr<SilentListener> abstractX11() {
        for (int from = 200; from < 300;) {
            auto listener = std::unique_ptr<SilentListener>(new SilentListener);
            listener->display = program_test::deadX11Display(from);
            const std::string name = "/tmp/.X11-unix/X" + listener->display.substr(1);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto size =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (listener->listenOn(address, size, 8)) return listener;
            from = std::stoi(listener->display.substr(1)) + 1;
        }
        return nullptr;
    }

    // A socket at `path` whose backlog is full: the next connect waits.
    static std::unique_ptr<SilentListener> fullBacklog(const fs::path& path) {
        auto listener = std::unique_ptr<SilentListener>(new SilentListener);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.string().size());
        if (!listener->listenOn(address, sizeof address, 0)) return nullptr;
        listener->m_path = path;
        for (;;) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            listener->m_fds.push_back(fd);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                break;
        }
        return listener;
    }

    /// Waits for the first connection and keeps it; false if none came.
    bool acceptOne() {
        bool accepted = false;
        waitUntil([&] {
            const int fd = accept4(m_fds.front(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) m_fds.push_back(fd);
            return accepted = fd >= 0;
        });
        return accepted;
    }

    std::string display;

private:
    SilentListener() = default;
    bool listenOn(const sockaddr_un& address, socklen_t size, int backlog) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        m_fds.push_back(fd);
        return bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
               listen(fd, backlog) == 0;
    }

    std::vector<int> m_fds;
    fs::path m_path;
};

// Xvfb with access control: only a client that shows the cookie is let in.
class XServer {
public:
    XServer() {
        if (!installed("Xvfb")) return;
        folder = program_test::scratchPath("xserver");
        fs::create_directories(folder);
        // The server reads its cookie when it starts; which display number it takes, and so
        // what the clients' entry must say, it tells through -displayfd.
        writeCookie(folder / "server-cookie", "0");
        int ends[2];
        if (pipe2(ends, 0) != 0) return;
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        m_server = std::make_unique<test_support::ChildProcess>(
            "/usr/bin/Xvfb", Strings{},
            Strings{"-displayfd", std::to_string(ends[1]), "-auth",
                    (folder / "server-cookie").string(), "-nolisten", "tcp", "-noreset"},
            test_support::Redirect{folder / "xvfb.out", folder / "xvfb.err"});
        close(ends[1]);
        const std::string number = readLine(ends[0]);
        close(ends[0]);
        if (number.empty()) {
            m_server.reset();
            return;
        }
        display = ":" + number;
        cookie = (folder / "cookie").string();
        writeCookie(cookie, number);
    }
    ~XServer() {
        m_server.reset();
        fs::remove_all(folder);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return m_server != nullptr; }

    fs::path folder;
    std::string display;
    std::string cookie;

private:
    // The first line from `fd`, waited for within a bound; empty if none came.
    static std::string readLine(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string line;
        pollfd ready{fd, POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, test_support::remainingMs(deadline)) > 0 && read(fd, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // One MIT-MAGIC-COOKIE-1 entry of the Xauthority format, for this host's local sockets.
    static void writeCookie(const fs::path& path, const std::string& number) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        std::ofstream out(path, std::ios::binary);
        auto field = [&](const std::string& bytes) {
            out.put(static_cast<char>(bytes.size() >> 8))
                .put(static_cast<char>(bytes.size() & 0xff));
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        };
        out.put(static_cast<char>(1)).put(static_cast<char>(0));  // FamilyLocal, 256
        field(host);
        field(number);
        field("MIT-MAGIC-COOKIE-1");
        field(std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x0f\xed\xcb\xa9\x87\x65\x43\x21", 16));
    }

    std::unique_ptr<test_support::ChildProcess> m_server;
};

XServer& xServer() {
    static XServer server;
    return server;
}

// One line on standard error, status 1.
void expectOneLine(const program_test::Outcome& outcome, const std::string& mentions) {
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    const std::string& errors = outcome.standardError;
    EXPECT_EQ(errors.rfind("velmora: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    EXPECT_NE(errors.find("needs an X11 or Wayland session"), std::string::npos) << errors;
    EXPECT_NE(errors.find(mentions), std::string::npos) << errors;
}

// An X server that is there and will not have the window.
struct RefusalRow {
    const char* name;
    std::function<Strings(const XServer&)> environment;
    std::function<std::string(const XServer&)> mentions;
    const char* notSaid;
};

class RefusingXServer : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusingXServer, GetsOneLineSayingWhy) {
    const RefusalRow& row = GetParam();
    if (!xServer().running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    const program_test::Outcome outcome =
        program_test::runToEnd("velmora", {}, with(kNoSession, row.environment(xServer())));
    expectOneLine(outcome, row.mentions(xServer()));
    EXPECT_EQ(outcome.standardError.find(row.notSaid), std::string::npos) << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RefusingXServer,
    ::testing::Values(
        RefusalRow{"AuthorizationRefused",
                   [](const XServer& x) {
                       return Strings{"DISPLAY=" + x.display, "XAUTHORITY=/nonexistent"};
                   },
                   [](const XServer&) {
                       return std::string("the X server refused the connection: Authorization");
                   },
                   "does not answer"},
        RefusalRow{
            "NoSuchScreen",
            [](const XServer& x) {
                return Strings{"DISPLAY=" + x.display + ".5", "XAUTHORITY=" + x.cookie};
            },
            [](const XServer& x) { return "could not connect to display " + x.display + ".5"; },
            "refused"}),
    test_support::RowName());

// The display named on the command line, in any of the forms the program accepts, is the one
// Qt uses: the window comes up there with DISPLAY unset.
struct LiveRow {
    const char* name;
    std::function<Strings(const XServer&)> arguments;
};

class LiveXServer : public ::testing::TestWithParam<LiveRow> {};

TEST_P(LiveXServer, TakesTheWindowNamedOnTheCommandLine) {
    if (!xServer().running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    const std::string log = program_test::scratchPath("calls");
    test_support::ChildProcess program(
        program_test::programPath("velmora"),
        with(kNoSession, {"XAUTHORITY=" + xServer().cookie,
                          std::string("LD_LIBRARY_PATH=") + VELMORA_TEST_D2XX_DIR,
                          "VELMORA_TEST_D2XX_LOG=" + log}),
        GetParam().arguments(xServer()));
    program_test::expectATickThenAnEndOnSigterm(program, log);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LiveXServer,
    ::testing::Values(LiveRow{"TwoWords",
                              [](const XServer& x) {
                                  return Strings{"-display", x.display};
                              }},
                      LiveRow{"OneWord",
                              [](const XServer& x) { return Strings{"-display=" + x.display}; }},
                      LiveRow{"DoubleDashOneWord",
                              [](const XServer& x) { return Strings{"--display=" + x.display}; }}),
    test_support::RowName());

// Displays that take the connection and never answer: refused once the bound has passed. Each
// row waits out the bound once.
struct SilentRow {
    const char* name;
    /// Sets up the silent display, kept alive in `keep`; the environment for the program.
    std::function<Strings(std::unique_ptr<SilentListener>& keep, const fs::path& folder)> setUp;
    const char* mentions;
};

class SilentDisplay : public ::testing::TestWithParam<SilentRow> {
protected:
    void SetUp() override {
        folder = program_test::scratchPath("silent");
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_P(SilentDisplay, IsRefusedAfterTheBound) {
    const SilentRow& row = GetParam();
    std::unique_ptr<SilentListener> listener;
    const Strings settings = row.setUp(listener, folder);
    if (settings.empty()) GTEST_SKIP() << "nothing to stand in for the display here";
    const program_test::Outcome outcome =
        program_test::runToEnd("velmora", {}, with(kNoSession, settings));
    expectOneLine(outcome, "no answer within 5 s");
    EXPECT_NE(outcome.standardError.find(row.mentions), std::string::npos) << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, SilentDisplay,
    ::testing::Values(
        SilentRow{"X11OverTcp",
                  [](std::unique_ptr<SilentListener>& keep, const fs::path&) {
                      keep = SilentListener::tcp();
                      return keep ? Strings{"DISPLAY=" + keep->display} : Strings{};
                  },
                  "127.0.0.1:"},
        SilentRow{"X11AbstractSocket",
                  [](std::unique_ptr<SilentListener>& keep, const fs::path&) {
                      keep = SilentListener::abstractX11();
                      return keep ? Strings{"DISPLAY=" + keep->display} : Strings{};
                  },
                  "the X display :"},
        SilentRow{"WaylandSocketWithAFullBacklog",
                  [](std::unique_ptr<SilentListener>& keep, const fs::path& folder) {
                      keep = SilentListener::fullBacklog(folder / "wayland-full");
                      return keep ? Strings{"QT_QPA_PLATFORM=wayland",
                                            "XDG_RUNTIME_DIR=" + folder.string(),
                                            "WAYLAND_DISPLAY=wayland-full"}
                                  : Strings{};
                  },
                  "wayland-full"},
        SilentRow{"XauthorityAFifo",
                  [](std::unique_ptr<SilentListener>&, const fs::path& folder) {
                      if (!xServer().running()) return Strings{};
                      const fs::path fifo = folder / "authority";
                      if (mkfifo(fifo.c_str(), 0600) != 0) return Strings{};
                      return Strings{"DISPLAY=" + xServer().display, "XAUTHORITY=" + fifo.string()};
                  },
                  "XAUTHORITY names a FIFO"}),
    test_support::RowName());

// A parent can hand SIGALRM down blocked or ignored, and both survive exec; neither may take
// the bound away from a display that never answers.
struct InheritedAlarmRow {
    const char* name;
    bool blocked;
    bool ignored;
};

// SIGALRM as the row's parent leaves it, on this thread, for as long as it lives: posix_spawn
// hands the calling thread's mask and the ignored dispositions to the child.
class ParentAlarmState {
public:
    explicit ParentAlarmState(const InheritedAlarmRow& row) {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(row.blocked ? SIG_BLOCK : SIG_UNBLOCK, &alarm, &m_mask);
        struct sigaction action {};
        action.sa_handler = row.ignored ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &m_action);
    }
    ~ParentAlarmState() {
        sigaction(SIGALRM, &m_action, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    ParentAlarmState(const ParentAlarmState&) = delete;
    ParentAlarmState& operator=(const ParentAlarmState&) = delete;

private:
    sigset_t m_mask{};
    struct sigaction m_action {};
};

class InheritedAlarm : public ::testing::TestWithParam<InheritedAlarmRow> {};

TEST_P(InheritedAlarm, LeavesTheBoundInPlace) {
    auto listener = SilentListener::tcp();
    ASSERT_TRUE(listener);
    const std::string errors = program_test::scratchPath("errors");
    std::unique_ptr<test_support::ChildProcess> program;
    {
        const ParentAlarmState parent(GetParam());
        program = std::make_unique<test_support::ChildProcess>(
            program_test::programPath("velmora"),
            with(kNoSession, {"DISPLAY=" + listener->display}), Strings{},
            test_support::Redirect{{}, errors});
    }
    program_test::Outcome outcome;
    outcome.status = program->waitForExit(std::chrono::seconds(20));
    outcome.standardError = test_support::readFile(errors);
    fs::remove(errors);
    expectOneLine(outcome, "no answer within 5 s");
}

INSTANTIATE_TEST_SUITE_P(Parents, InheritedAlarm,
                         ::testing::Values(InheritedAlarmRow{"Blocked", true, false},
                                           InheritedAlarmRow{"Ignored", false, true},
                                           InheritedAlarmRow{"BlockedAndIgnored", true, true}),
                         test_support::RowName());

// A termination signal while Qt waits for its display ends the program with status 0 at once.
struct SignalRow {
    const char* name;
    int number;
};

class SignalWhileStarting : public ::testing::TestWithParam<SignalRow> {};

TEST_P(SignalWhileStarting, EndsWithStatus0) {
    auto listener = SilentListener::tcp();
    ASSERT_TRUE(listener);
    test_support::ChildProcess program(program_test::programPath("velmora"),
                                       with(kNoSession, {"DISPLAY=" + listener->display}));
    ASSERT_TRUE(listener->acceptOne()) << "Qt did not connect";
    kill(program.pid(), GetParam().number);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileStarting,
                         ::testing::Values(SignalRow{"SIGTERM", SIGTERM},
                                           SignalRow{"SIGINT", SIGINT}, SignalRow{"SIGHUP", SIGHUP},
                                           SignalRow{"SIGQUIT", SIGQUIT},
                                           SignalRow{"SIGUSR1", SIGUSR1}),
                         test_support::RowName());

// Wayland sessions: Qt's own choice of platform and socket is the one that counts.
class WaylandSession : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = program_test::scratchPath("runtime");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        compositor.reset();
        fs::remove_all(runtime);
    }
    fs::path runtime;
    std::unique_ptr<test_support::ChildProcess> compositor;
};

// Qt takes XDG_SESSION_TYPE=wayland and the default socket, wayland-0, with WAYLAND_DISPLAY
// unset; so does the program.
TEST_F(WaylandSession, NamedBySessionTypeAloneIsUsed) {
    if (!installed("weston")) GTEST_SKIP() << "weston is not installed";
    compositor = std::make_unique<test_support::ChildProcess>(
        "/usr/bin/weston", Strings{"XDG_RUNTIME_DIR=" + runtime.string()},
        Strings{"--backend=headless-backend.so", "--use-pixman", "--socket=wayland-0",
                "--idle-time=0"},
        test_support::Redirect{runtime / "weston.out", runtime / "weston.err"});
    if (!waitUntil([&] { return fs::exists(runtime / "wayland-0"); }))
        GTEST_SKIP() << "headless Weston did not start";
    const std::string log = (runtime / "calls").string();
    test_support::ChildProcess program(
        program_test::programPath("velmora"),
        with(kNoSession, {"XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=" + runtime.string(),
                          std::string("LD_LIBRARY_PATH=") + VELMORA_TEST_D2XX_DIR,
                          "VELMORA_TEST_D2XX_LOG=" + log,
                          // In a sanitizer build: Qt's Wayland plugin leaves blocks behind at
                          // exit whose stacks end in the unloaded plugin, which no
                          // suppression can name; memory errors still end the program.
                          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}));
    const std::string calls = test_support::waitForFile(log, [](const std::string& text) {
        return text.find("FT_GetQueueStatus") != std::string::npos;
    });
    EXPECT_NE(calls.find("FT_GetQueueStatus"), std::string::npos) << "no tick ran";
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 0);
}

// Installed without recommends, Qt has no Wayland plugin: a live Wayland socket does not make
// up for it, and the line names the package. The copy of the program finds Qt's plugins only
// in a folder that has the xcb and offscreen ones.
TEST_F(WaylandSession, WithoutTheWaylandPluginNamesItsPackage) {
    const fs::path qtPlatforms = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms";
    if (!fs::exists(qtPlatforms / "libqxcb.so")) GTEST_SKIP() << "no xcb plugin at " << qtPlatforms;
    const fs::path copy = runtime / "copy";
    fs::create_directories(copy / "plugins" / "platforms");
    fs::copy_file(program_test::programPath("velmora"), copy / "velmora");
    for (const char* plugin : {"libqxcb.so", "libqoffscreen.so"})
        fs::create_symlink(qtPlatforms / plugin, copy / "plugins" / "platforms" / plugin);
    std::ofstream(copy / "qt.conf") << "[Paths]\nPlugins=" << (copy / "plugins").string() << "\n";
    auto socket = SilentListener::fullBacklog(runtime / "wayland-live");
    ASSERT_TRUE(socket);

    const fs::path errors = runtime / "errors";
    test_support::ChildProcess program(
        (copy / "velmora").string(),
        with(kNoSession, {"XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=" + runtime.string(),
                          "WAYLAND_DISPLAY=wayland-live"}),
        {}, test_support::Redirect{{}, errors});
    program_test::Outcome outcome;
    outcome.status = program.waitForExit(std::chrono::seconds(20));
    outcome.standardError = test_support::readFile(errors);
    expectOneLine(outcome, "Debian's package qt6-wayland");
}

// With standard error closed, the X connection must not become descriptor 2: the library's
// reason for a port it cannot open would go into the X protocol stream and the window would
// wait for an answer for ever, deaf to SIGTERM.
TEST(ClosedStandardErrorUnderX, KeepsTheWindowAnsweringSignals) {
    if (!xServer().running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    const fs::path trace = xServer().folder / "closed-stderr.trace";
    Strings session = test_support::tracedVelmoraEnvironment(trace, "/nonexistent/ttyUSB0");
    session.insert(session.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xServer().display,
                                   "XAUTHORITY=" + xServer().cookie});
    auto program = program_test::startFromShell("velmora", {}, with(kNoSession, session), "2>&-");
    // The two opens of the start and the first tick's, each with its reason line.
    const std::string calls = test_support::waitForFile(trace, [](const std::string& text) {
        return test_support::occurrences(text, " FT_Open ") >= 3;
    });
    EXPECT_GE(test_support::occurrences(calls, " FT_Open "), 3u) << calls;
    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0);
}

}  // namespace
