#pragma once
// The host's half of the guest check: plays the instrument on QEMU's emulated converter (the
// far end of its socket chardev), follows the guest's console lines and does what each WAIT
// line asks, checking what the guest sends on the way.

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "QemuProcess.h"

namespace qemu_host {

struct SessionOptions {
    std::string socketPath;  ///< the converter's chardev socket; QEMU connects to it
    std::string consoleLog;
    std::string qemuStderr;
    std::chrono::seconds timeout{300};
    std::vector<std::string> qemu;
};

class Session {
public:
    explicit Session(SessionOptions options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    /// Runs QEMU to its end; false when anything went wrong, with the reasons printed.
    bool run();

private:
    using Clock = std::chrono::steady_clock;

    bool listen();
    void unplug();
    void acceptConverter();
    void receive();
    bool readConsole();
    void takeConsoleLines();
    void onLine(const std::string& line);
    void onWait(const std::string& what);
    void finishHostBytes();
    void send(const std::string& bytes);
    void check(const std::string& name, bool ok, const std::string& detail = {});
    void printConsoleTail() const;
    double elapsed() const;

    SessionOptions m_options;
    QemuProcess m_qemu;
    std::ofstream m_log;
    Clock::time_point m_start = Clock::now();
    int m_listener = -1;
    int m_converter = -1;
    int m_connections = 0;
    std::string m_consolePending;
    std::vector<std::string> m_consoleLines;
    std::string m_received;
    bool m_awaitingHostBytes = false;
    Clock::time_point m_hostBytesDeadline;
    std::string m_hostBytesPhase;
    std::string m_expected;
    std::string m_reply;
    int m_dones = 0;
    std::size_t m_nextWait = 0;
    bool m_done = false;
    Clock::time_point m_doneAt;
    int m_guestPassed = 0;
    int m_guestFailed = 0;
    int m_hostFailed = 0;
};

}  // namespace qemu_host
