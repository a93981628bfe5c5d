/*
 * Drives the simulated instrument from a single loop. run() plugs the line, then repeats
 * pollOnce(), which waits on the master, the signal pipe and standard input and passes each ready
 * descriptor to its handler. Bytes read from the master go to m_interpreter, and m_transmitter
 * picks what is written back. SIGUSR1 and SIGUSR2 share handleControl() with the control lines.
 * m_terminalClosed decides whether the master is polled or only probed by checkReopened(), and
 * m_quit ends the loop.
 */
#include "Simulator.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "LogText.h"
#include "ProcessSetup.h"

namespace instrument_sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettingsPeriod = 100ms;
constexpr auto kSettingsMinGap = 10ms;
constexpr auto kReopenCheckPeriod = 20ms;
// Writes per wake-up, so that a fast reader cannot starve standard input and signals.
constexpr int kWritesPerWake = 16;

Background backgroundOf(const Options& options) {
    if (options.flood) return Background::Flood;
    if (options.rate != 0) return Background::Rate;
    return Background::None;
}

// Rounds up, so a wait of 0.2 ms becomes 1 and poll() does not spin on a zero timeout until the
// time is due. The result is kept within 0 to 1000.
int millisecondsUpTo(std::chrono::steady_clock::duration wait) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

}  // namespace

Simulator::Simulator(Options options, SignalPipe& signals, std::FILE* log)
    : m_options(std::move(options)),
      m_signals(signals),
      m_log(log),
      m_line(m_options.linkPath),
      m_transmitter(m_interpreter, backgroundOf(m_options), m_options.rate) {
    // The callback holds `this`, so the object must stay at one address for as long as the
    // interpreter may call it.
    m_interpreter.setLineObserver(
        [this](LineKind kind, std::string_view line) { logLine(kind, line); });
}

int Simulator::run() {
    plugLine();
    logAlways("ready " + m_line.slavePath());
    checkSettings(true);
    while (!m_quit) {
        if (pollOnce() < 0) continue;
        if (m_line.plugged() && m_terminalClosed) checkReopened();
        checkSettings(false);
    }
    m_line.unplug();
    return m_endingSignal != 0 ? exitStatusAfter(m_endingSignal) : 0;
}

void Simulator::plugLine() {
    m_line.plug();
    resetTerminalState();
}

void Simulator::unplugLine() {
    m_line.unplug();
    resetTerminalState();
}

void Simulator::resetTerminalState() {
    m_interpreter.reset();
    m_terminalClosed = false;
    // With no remembered settings, the next ones read are logged even if they equal those seen
    // before the line was plugged or unplugged.
    m_lastSettings.reset();
    m_transmitter.restart(Clock::now());
}

int Simulator::pollOnce() {
    pollfd fds[3];
    nfds_t count = 0;
    int timeout = millisecondsUpTo(kSettingsPeriod);

    int masterIndex = -1;
    if (m_line.plugged() && m_terminalClosed) {
        timeout = millisecondsUpTo(kReopenCheckPeriod);
    } else if (m_line.plugged()) {
        short events = POLLIN;
        const Clock::time_point now = Clock::now();
        // POLLOUT is requested only when there are bytes to send; otherwise a writable line would
        // wake poll() at once on every pass.
        if (!m_transmitter.next(now).empty()) {
            events |= POLLOUT;
        } else if (const auto wait = m_transmitter.waitHint(now)) {
            // The pacer can only shorten the wait: a hint of 37.2 ms gives 38, while one of 250 ms
            // leaves the 100 ms of the settings check.
            timeout = std::min(timeout, millisecondsUpTo(*wait));
        }
        // Listed even with no events: a hang-up is reported regardless.
        masterIndex = static_cast<int>(count);
        fds[count++] = pollfd{m_line.masterFd(), events, 0};
    }
    // The position varies with what is polled: 1 when the master is in the set, 0 when it is not.
    const auto signalIndex = count;
    fds[count++] = pollfd{m_signals.readFd(), POLLIN, 0};
    int stdinIndex = -1;
    if (m_stdinOpen) {
        stdinIndex = static_cast<int>(count);
        fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    }

    const int ready = poll(fds, count, timeout);
    if (ready < 0) {
        // A caught signal interrupts poll() even with SA_RESTART. revents holds nothing usable
        // then, so the handlers are skipped; the byte in the signal pipe makes the next poll()
        // return at once.
        if (errno == EINTR) return 0;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    // The master first: signals and control lines may close it.
    if (masterIndex >= 0 && fds[masterIndex].revents != 0) handleMaster(fds[masterIndex].revents);
    if (fds[signalIndex].revents != 0) handleSignals();
    if (stdinIndex >= 0 && fds[stdinIndex].revents != 0) handleStdin();
    return ready;
}

void Simulator::handleMaster(short revents) {
    // A hang-up goes first even when POLLIN is set too, because hangUpSeen() itself reads what is
    // left.
    if ((revents & (POLLHUP | POLLERR)) != 0) {
        hangUpSeen();
        return;
    }
    if ((revents & POLLIN) != 0) readMaster();
    // readMaster() may just have found the hang-up, so the state is tested again before writing.
    if ((revents & POLLOUT) != 0 && m_line.plugged() && !m_terminalClosed) writeMaster();
}

// Only the first ending signal counts: if SIGTERM and then SIGINT are taken in one batch, the exit
// status is the one for SIGTERM.
void Simulator::handleSignals() {
    for (const int number : m_signals.take()) {
        if (number == SIGUSR1) {
            handleControl(ControlCommand{ControlCommand::Kind::Unplug, {}, {}});
        } else if (number == SIGUSR2) {
            handleControl(ControlCommand{ControlCommand::Kind::Replug, {}, {}});
        } else if (!m_quit) {
            // Every other signal the pipe carries is one that ends the program.
            m_quit = true;
            m_endingSignal = number;
        }
    }
}

void Simulator::handleStdin() {
    char bytes[4096];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
        // After end of input or a lasting error, standard input leaves the poll set; kept there,
        // it would be reported ready on every pass.
        m_stdinOpen = false;
        if (m_options.stdinEofQuits) m_quit = true;
        return;
    }
    m_control.feed(std::string_view(bytes, static_cast<std::size_t>(count)),
                   [this](std::string_view line, bool overlong) {
                       if (overlong) {
                           logAlways("error: control line too long");
                       } else {
                           handleControl(parseControlLine(line));
                       }
                   });
}

void Simulator::handleControl(const ControlCommand& command) {
    switch (command.kind) {
        case ControlCommand::Kind::Blank:
            return;
        case ControlCommand::Kind::Unplug:
            unplugLine();
            logAlways("unplugged");
            return;
        case ControlCommand::Kind::Replug:
            // A failed replug is logged and the loop goes on, unlike a failure of the first
            // plugLine() in run(), which reaches the caller.
            try {
                plugLine();
            } catch (const std::system_error& error) {
                logAlways(std::string("error: replug failed: ") + error.what());
                return;
            }
            logAlways("replugged " + m_line.slavePath());
            // Forced, because a check less than 10 ms after the previous one would otherwise be
            // skipped.
            checkSettings(true);
            return;
        case ControlCommand::Kind::Send:
            if (!m_line.plugged()) {
                logAlways("error: unplugged, nothing sent");
            } else if (!m_interpreter.queueRaw(command.bytes)) {
                logAlways("error: output queue full, nothing sent");
            } else {
                logAlways("queued " + std::to_string(command.bytes.size()) + " bytes");
            }
            return;
        case ControlCommand::Kind::Quit:
            m_quit = true;
            return;
        case ControlCommand::Kind::Invalid:
            logAlways("error: " + command.error);
            return;
    }
}

void Simulator::readMaster() {
    char bytes[4096];
    const ssize_t count = read(m_line.masterFd(), bytes, sizeof bytes);
    if (count > 0) {
        m_interpreter.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        hangUpSeen();
    }
}

void Simulator::writeMaster() {
    // Short writes are normal: if write() takes 1000 bytes of a 4096-byte flood batch, the next
    // round offers the other 3096.
    for (int i = 0; i < kWritesPerWake; ++i) {
        const std::string_view bytes = m_transmitter.next(Clock::now());
        if (bytes.empty()) return;
        const ssize_t count = write(m_line.masterFd(), bytes.data(), bytes.size());
        if (count > 0) {
            m_transmitter.consume(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        hangUpSeen();
        return;
    }
}

void Simulator::hangUpSeen() {
    // A hang-up can be noticed by poll(), by a read or by a write; this guard makes the closing
    // handled and logged once.
    if (m_terminalClosed) return;
    // What the terminal sent before closing is still read and logged; the answers have
    // nobody to go to. The slave is closed, so this read loop ends.
    m_interpreter.discardOutput();
    char bytes[4096];
    for (;;) {
        const ssize_t count = read(m_line.masterFd(), bytes, sizeof bytes);
        if (count <= 0) break;
        m_interpreter.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    }
    m_line.discardUnread();
    // This has to follow the last feed(), or what the final bytes left in the interpreter could
    // carry over to the next terminal.
    m_interpreter.reset();
    m_terminalClosed = true;
    logUnlessQuiet("terminal side closed");
}

void Simulator::checkReopened() {
    pollfd probe{m_line.masterFd(), POLLOUT, 0};
    // The zero timeout makes this a look without waiting. The master stops reporting POLLHUP once
    // the slave is open again.
    if (poll(&probe, 1, 0) < 0 || (probe.revents & POLLHUP) != 0) return;
    // Unlike plugLine(), reopening keeps m_lastSettings, so a terminal that returns with the same
    // settings causes no new settings line.
    m_terminalClosed = false;
    m_transmitter.restart(Clock::now());
    logUnlessQuiet("terminal side opened");
}

void Simulator::checkSettings(bool force) {
    if (!m_line.plugged()) return;
    const Clock::time_point now = Clock::now();
    // Heavy traffic wakes the loop far more often than settings change, so unforced checks keep at
    // least 10 ms apart; on an idle line the 100 ms poll timeout sets the pace.
    if (!force && now - m_lastSettingsCheck < kSettingsMinGap) return;
    m_lastSettingsCheck = now;
    const std::optional<LineSettings> settings = readLineSettings(m_line.masterFd());
    // A failed read leaves the remembered settings alone, so a later read of the same values is
    // not logged as a change.
    if (!settings || settings == m_lastSettings) return;
    m_lastSettings = settings;
    logUnlessQuiet(describe(*settings));
}

void Simulator::logLine(LineKind kind, std::string_view line) {
    switch (kind) {
        case LineKind::Command:
            logUnlessQuiet("rx " + quoteForLog(line));
            return;
        case LineKind::Overlong:
            logUnlessQuiet("rx overlong line discarded");
            return;
        case LineKind::Dropped:
            logUnlessQuiet("dropped " + quoteForLog(line) + ": " +
                           std::to_string(CommandInterpreter::kMaxWaitingLines) +
                           " commands waiting");
            return;
    }
}

void Simulator::logAlways(const std::string& text) {
    // main() passes a line-buffered stdout, so the newline is what sends the line out.
    std::fprintf(m_log, "%s\n", text.c_str());
}

void Simulator::logUnlessQuiet(const std::string& text) {
    if (!m_options.quiet) logAlways(text);
}

}  // namespace instrument_sim
