#include "HostSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace qemu_host {

namespace {

constexpr std::string_view kMarker = "VELMORA-QEMU ";
constexpr std::string_view kShortBytes = "SHORT";

// The command typed in the guest's window, and the instrument's answer to it.
constexpr std::string_view kCommand = "ID\r";
constexpr std::string_view kAnswer = "FT232 ON QEMU,SN 0002\r\n";

// The guest prints DONE once for the library's part and once for the program's.
constexpr int kExpectedDones = 2;

// At start, after the library's replug, after the hang-up, after the program's replug.
constexpr int kExpectedAttachments = 4;

// What the guest asks for, in this order: the library's part, then the program's.
const char* const kExpectedWaits[] = {
    "host-bytes plug1", "short-read",    "unplug", "replug", "host-bytes plug2", "unplug",
    "replug",           "command typed", "unplug", "replug", "command pending"};
constexpr std::size_t kExpectedWaitCount = std::size(kExpectedWaits);

// Bounds on the guest's side of things; far above what it takes (well under a second), only
// there so that a lost byte or a hung guest fails the run instead of stalling it.
constexpr auto kHostBytesPatience = std::chrono::seconds(30);
constexpr auto kPowerOffPatience = std::chrono::seconds(30);

std::string everyByteValue() {
    std::string values(256, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<char>(i);
    return values;
}

std::string hexBytes(const std::string& bytes) {
    std::string text;
    char digits[4];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(byte));
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text.empty() ? "none" : text;
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

Session::Session(SessionOptions options)
    : m_options(std::move(options)), m_log(m_options.consoleLog, std::ios::trunc) {}

Session::~Session() {
    m_qemu.stop();
    unplug();
}

double Session::elapsed() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

void Session::check(const std::string& name, bool ok, const std::string& detail) {
    if (!ok) ++m_hostFailed;
    std::printf("[%6.1f s] HOST %s %s%s%s\n", elapsed(), name.c_str(), ok ? "OK" : "FAIL",
                detail.empty() ? "" : " ", detail.c_str());
    std::fflush(stdout);
}

bool Session::listen() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_options.socketPath.size() >= sizeof address.sun_path) {
        check("listen", false, "socket path too long: " + m_options.socketPath);
        return false;
    }
    std::memcpy(address.sun_path, m_options.socketPath.c_str(), m_options.socketPath.size());
    unlink(m_options.socketPath.c_str());
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0) {
        check("listen", false, m_options.socketPath + ": " + std::strerror(errno));
        closeFd(m_listener);
        return false;
    }
    return true;
}

// Without a listener QEMU's reconnect attempts fail, so the converter stays off the bus
// until replug() listens again.
void Session::unplug() {
    closeFd(m_converter);
    closeFd(m_listener);
    unlink(m_options.socketPath.c_str());
}

void Session::acceptConverter() {
    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (m_converter >= 0) {
        close(fd);
        return;
    }
    m_converter = fd;
    ++m_connections;
    check("converter-attached-" + std::to_string(m_connections), true);
}

void Session::receive() {
    char buffer[4096];
    const ssize_t n = recv(m_converter, buffer, sizeof buffer, 0);
    if (n > 0) {
        m_received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // QEMU lets go of the socket when the guest powers off, and at no other time.
        if (!m_done) check("converter-connection", false, "QEMU closed the socket");
        closeFd(m_converter);
    }
}

void Session::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (m_converter >= 0 && sent < bytes.size()) {
        const ssize_t n =
            ::send(m_converter, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{m_converter, POLLOUT, 0};
            poll(&entry, 1, 1000);
        } else {
            break;
        }
    }
    if (sent != bytes.size()) check("send", false, std::to_string(sent) + " bytes sent");
}

// Reads all that the console holds now; false at its end.
bool Session::readConsole() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_qemu.consoleFd(), buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        m_log.write(buffer, n);
        m_log.flush();
        m_consolePending.append(buffer, static_cast<std::size_t>(n));
        takeConsoleLines();
    }
}

void Session::takeConsoleLines() {
    for (std::size_t end; (end = m_consolePending.find('\n')) != std::string::npos;) {
        std::string line = m_consolePending.substr(0, end);
        m_consolePending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_consoleLines.push_back(line);
        onLine(line);
    }
}

void Session::onLine(const std::string& line) {
    const std::size_t at = line.find(kMarker);
    if (at == std::string::npos) return;
    const std::string text = line.substr(at + kMarker.size());
    std::printf("[%6.1f s] %s\n", elapsed(), text.c_str());
    std::fflush(stdout);
    std::istringstream words(text);
    std::string kind;
    std::string name;
    std::string verdict;
    words >> kind;
    if (kind == "STEP") {
        words >> name >> verdict;
        ++(verdict == "OK" ? m_guestPassed : m_guestFailed);
    } else if (kind == "INIT") {
        if (text.find(" FAIL ") != std::string::npos) ++m_guestFailed;
    } else if (kind == "WAIT") {
        onWait(text.substr(std::strlen("WAIT ")));
    } else if (kind == "DONE" && !m_done && ++m_dones == kExpectedDones) {
        m_done = true;
        m_doneAt = Clock::now();
    }
}

void Session::onWait(const std::string& what) {
    const bool expected = m_nextWait < kExpectedWaitCount && what == kExpectedWaits[m_nextWait];
    check("guest-asks-" + std::to_string(m_nextWait + 1), expected, what);
    ++m_nextWait;
    if (!expected) return;
    if (what.rfind("host-bytes ", 0) == 0) {
        m_awaitingHostBytes = true;
        m_hostBytesPhase = what.substr(std::strlen("host-bytes "));
        m_expected = everyByteValue();
        m_reply = m_expected;
        m_hostBytesDeadline = Clock::now() + kHostBytesPatience;
        finishHostBytes();
    } else if (what.rfind("command ", 0) == 0) {
        // The guest asks once its program has written the command and ticked on a while, so
        // a second copy would be here by now as well.
        m_awaitingHostBytes = true;
        m_hostBytesPhase = "program-" + what.substr(std::strlen("command "));
        m_expected = std::string(kCommand);
        m_reply = std::string(kAnswer);
        m_hostBytesDeadline = Clock::now() + kHostBytesPatience;
        finishHostBytes();
    } else if (what == "short-read") {
        check("nothing-unasked-from-guest", m_received.empty(),
              std::to_string(m_received.size()) + " bytes");
        send(std::string(kShortBytes));
    } else if (what == "unplug") {
        unplug();
    } else if (what == "replug") {
        listen();
    }
}

// Checks what came from the guest once all that is expected has come (or the patience is
// gone), then sends the reply: every byte value back, or the instrument's answer.
void Session::finishHostBytes() {
    if (!m_awaitingHostBytes) return;
    const std::string& values = m_expected;
    if (m_received.size() < values.size() && Clock::now() < m_hostBytesDeadline) return;
    m_awaitingHostBytes = false;
    std::string detail = std::to_string(m_received.size()) + " bytes";
    if (m_received != values) {
        const auto diff =
            std::mismatch(m_received.begin(), m_received.end(), values.begin(), values.end());
        detail += ", first difference at offset " + std::to_string(diff.first - m_received.begin());
    }
    const bool program = m_hostBytesPhase.rfind("program-", 0) == 0;
    if (program) detail += ": " + hexBytes(m_received);
    check(m_hostBytesPhase + (program ? ".exactly-49-44-0d" : ".every-value-from-guest"),
          m_received == values, detail);
    m_received.clear();
    send(m_reply);
}

void Session::printConsoleTail() const {
    const std::size_t from = m_consoleLines.size() > 40 ? m_consoleLines.size() - 40 : 0;
    std::printf("--- last guest console lines (all in %s)\n", m_options.consoleLog.c_str());
    for (std::size_t i = from; i < m_consoleLines.size(); ++i) {
        std::printf("%s\n", m_consoleLines[i].c_str());
    }
    std::printf("--- QEMU's messages are in %s\n", m_options.qemuStderr.c_str());
}

bool Session::run() {
    if (!listen()) return false;
    std::string error;
    if (!m_qemu.start(m_options.qemu, m_options.qemuStderr, error)) {
        check("start-qemu", false, error);
        return false;
    }
    const Clock::time_point deadline = m_start + m_options.timeout;
    int status = 0;
    bool exited = false;
    bool timedOut = false;
    bool consoleOpen = true;
    while (!exited) {
        Clock::time_point wake = deadline;
        if (m_awaitingHostBytes) wake = std::min(wake, m_hostBytesDeadline);
        if (m_done) wake = std::min(wake, m_doneAt + kPowerOffPatience);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        pollfd fds[] = {{consoleOpen ? m_qemu.consoleFd() : -1, POLLIN, 0},
                        {m_qemu.exitFd(), POLLIN, 0},
                        {m_listener, POLLIN, 0},
                        {m_converter, POLLIN, 0}};
        const int ready =
            poll(fds, std::size(fds), static_cast<int>(std::max<long long>(0, waitMs.count())));
        if (ready < 0 && errno != EINTR) break;
        // The sockets first: a console line can unplug, which closes them, and a connection or
        // bytes that were waiting at the poll must not then be lost or read from a closed
        // descriptor.
        if ((fds[2].revents & POLLIN) != 0) acceptConverter();
        if ((fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0) receive();
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) consoleOpen = readConsole();
        finishHostBytes();
        if ((fds[1].revents & POLLIN) != 0) {
            exited = m_qemu.reap(status);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (m_done && now >= m_doneAt + kPowerOffPatience)) {
            timedOut = true;
            m_qemu.stop();
            break;
        }
    }
    if (consoleOpen) readConsole();  // what it still held when QEMU ended

    check("qemu-ended", !timedOut && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          timedOut ? "stopped after the time limit"
                   : "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    check("guest-done", m_done && m_guestFailed == 0 && m_guestPassed > 0,
          std::to_string(m_guestPassed) + " guest steps passed, " + std::to_string(m_guestFailed) +
              " failed");
    check("guest-asked-for-everything", m_nextWait == kExpectedWaitCount,
          std::to_string(m_nextWait) + " of " + std::to_string(kExpectedWaitCount));
    check("converter-attached-four-times", m_connections == kExpectedAttachments,
          std::to_string(m_connections));
    if (m_hostFailed > 0) printConsoleTail();
    return m_hostFailed == 0;
}

}  // namespace qemu_host
