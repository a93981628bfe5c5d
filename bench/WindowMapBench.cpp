// What programs pay before their window maps, started at the same moment side by side: for each,
// the time from its exec to the X server mapping its top-level window (seen as the map
// notification on the root window, matched to the program by the window's _NET_WM_PID), then,
// once every window has mapped and a settling time has passed, its resident memory and its CPU
// per 100 ms tick over a measuring window. Each program runs pinned to a core of its own.
// Run under an X server without a window manager (a private Xvfb): a top-level window is then a
// child of the root window, and its map is the map notification the root's watchers get.
// Usage: velmora_map_bench SETTLE_S WINDOW_S NAME@CORE=PROGRAM[,ARG...] ...
// Prints one line a program: NAME MAP_MS RSS_KB CPU_US_PER_TICK. Fails if a program ends, or if
// a window has not mapped within 30 s.
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMapDeadline = std::chrono::seconds(30);
constexpr double kTickSeconds = 0.1;

struct Program {
    std::string name;
    std::size_t core = 0;
    std::vector<std::string> words;
    pid_t pid = -1;
    Clock::time_point started;
    Clock::time_point mapped;
    bool hasMapped = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "velmora_map_bench: %s\n", message.c_str());
    std::exit(1);
}

// NAME@CORE=PROGRAM,ARG,...: commas, not spaces, so that the whole is one shell word.
Program parseProgram(const std::string& text) {
    const auto at = text.find('@');
    const auto equals = text.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || equals == std::string::npos) fail("bad program: " + text);
    Program program;
    program.name = text.substr(0, at);
    program.core = std::stoul(text.substr(at + 1, equals - at - 1));
    std::stringstream words(text.substr(equals + 1));
    for (std::string word; std::getline(words, word, ',');) program.words.push_back(word);
    if (program.words.empty()) fail("no command for " + program.name);
    return program;
}

// The clock is read just before the fork: the child's exec follows within microseconds, the
// same for every program.
void start(Program& program) {
    std::vector<char*> argv;
    for (std::string& word : program.words) argv.push_back(word.data());
    argv.push_back(nullptr);
    program.started = Clock::now();
    program.pid = fork();
    if (program.pid < 0) fail("cannot fork");
    if (program.pid > 0) return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(program.core, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    execv(argv[0], argv.data());
    std::perror(argv[0]);
    _exit(127);
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The process that says it owns `window`, or -1.
pid_t pidOf(xcb_connection_t* connection, xcb_atom_t pidAtom, xcb_window_t window) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return -1;
    return static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply.get())));
}

void failIfEnded(const std::vector<Program>& programs) {
    for (const Program& program : programs) {
        int status = 0;
        if (waitpid(program.pid, &status, WNOHANG) != program.pid) continue;
        const std::string how = WIFSIGNALED(status)
                                    ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        fail(program.name + " ended during the run (" + how + ")");
    }
}

bool allMapped(const std::vector<Program>& programs) {
    for (const Program& program : programs)
        if (!program.hasMapped) return false;
    return true;
}

// The map notifications are read as they come; the time is taken before the round trip that
// asks whose window it is.
void waitForMaps(xcb_connection_t* connection, std::vector<Program>& programs) {
    const xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");
    const Clock::time_point deadline = Clock::now() + kMapDeadline;
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!allMapped(programs)) {
        if (Clock::now() > deadline) fail("a window did not map within 30 s");
        failIfEnded(programs);
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            if (xcb_connection_has_error(connection) != 0) fail("lost the X server");
            poll(&watched, 1, 100);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            const pid_t owner =
                map->override_redirect != 0 ? -1 : pidOf(connection, pidAtom, map->window);
            for (Program& program : programs) {
                if (program.pid != owner || program.hasMapped) continue;
                program.mapped = now;
                program.hasMapped = true;
            }
        }
        std::free(event);
    }
}

// All threads' time on the CPU, kernel time included, in nanoseconds.
std::uint64_t cpuNanoseconds(pid_t pid) {
    std::uint64_t total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t onCpu = 0;
        if (schedstat >> onCpu) total += onCpu;
    }
    return total;
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void report(std::vector<Program>& programs, double settleSeconds, double windowSeconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    failIfEnded(programs);
    std::vector<std::uint64_t> before;
    before.reserve(programs.size());
    for (const Program& program : programs) before.push_back(cpuNanoseconds(program.pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
    failIfEnded(programs);
    const double ticks = windowSeconds / kTickSeconds;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& program = programs[i];
        const double mapMs =
            std::chrono::duration<double, std::milli>(program.mapped - program.started).count();
        const double perTickUs =
            static_cast<double>(cpuNanoseconds(program.pid) - before[i]) / 1000.0 / ticks;
        std::printf("%s %.2f %ld %.2f\n", program.name.c_str(), mapMs,
                    residentKilobytes(program.pid), perTickUs);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SETTLE_S WINDOW_S NAME@CORE=PROGRAM[,ARG...] ...\n",
                     argv[0]);
        return 2;
    }
    const double settleSeconds = std::atof(argv[1]);
    const double windowSeconds = std::atof(argv[2]);
    std::vector<Program> programs;
    for (int i = 3; i < argc; ++i) programs.push_back(parseProgram(argv[i]));

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) fail("cannot open the display");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the server watches the root before the first program starts.
    std::free(xcb_request_check(
        connection,
        xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask)));

    for (Program& program : programs) start(program);
    waitForMaps(connection, programs);
    report(programs, settleSeconds, windowSeconds);
    for (const Program& program : programs) kill(program.pid, SIGTERM);
    for (const Program& program : programs) waitpid(program.pid, nullptr, 0);
    xcb_disconnect(connection);
    return 0;
}
