#pragma once
// velmora-instrument's event loop over the pty, standard input and the signal pipe.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "CommandInterpreter.h"
#include "ControlInput.h"
#include "LineSettings.h"
#include "Options.h"
#include "PtyLine.h"
#include "SignalPipe.h"
#include "Transmitter.h"

namespace instrument_sim {

/// The program's event loop: one poll() over the pty master, standard input and the signal
/// pipe. Never blocks on the pty, and keeps reading it whatever waits to be sent, as a
/// device on a line without flow control does: the terminal's writes always drain. A reader
/// that stops reading stalls the answers; commands beyond what the interpreter keeps
/// waiting are dropped and logged.
///
/// When the terminal side closes the slave the master reports a hang-up on every poll, so
/// the master then leaves the poll set and is looked at again every 20 ms until the slave
/// is open once more; answers queued or in the pty for the departed terminal are dropped.
class Simulator {
public:
    Simulator(Options options, SignalPipe& signals, std::FILE* log);

    /// Runs until quit, an ending signal (see endingSignals()) or, if so asked, end of
    /// standard input. Returns the exit status. Throws std::system_error if the first pty cannot be
    /// set up.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    void plugLine();
    void unplugLine();
    void resetTerminalState();
    int pollOnce();
    void handleMaster(short revents);
    void handleSignals();
    void handleStdin();
    void handleControl(const ControlCommand& command);
    void readMaster();
    void writeMaster();
    void hangUpSeen();
    void checkReopened();
    void checkSettings(bool force);
    void logLine(LineKind kind, std::string_view line);
    /// A line of the log that --quiet keeps: ready, replugged, errors, control replies.
    void logAlways(const std::string& text);
    /// A line of the log that --quiet leaves out: traffic and the terminal's comings and goings.
    void logUnlessQuiet(const std::string& text);

    Options m_options;
    SignalPipe& m_signals;
    std::FILE* m_log;
    PtyLine m_line;
    CommandInterpreter m_interpreter;
    Transmitter m_transmitter;
    ControlLineSplitter m_control;
    bool m_stdinOpen = true;
    bool m_terminalClosed = false;
    bool m_quit = false;
    int m_endingSignal = 0;
    std::optional<LineSettings> m_lastSettings;
    Clock::time_point m_lastSettingsCheck{};
};

}  // namespace instrument_sim
