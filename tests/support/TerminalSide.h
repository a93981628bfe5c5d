#pragma once
// The terminal's end of a pty line, as the D2XX library over ttys holds it, for tests that
// play the terminal against the instrument simulator.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Deadline.h"

namespace test_support {

using Clock = std::chrono::steady_clock;

/// How long any wait in these tests may take before it counts as a failure. Generous: the
/// sanitizer builds are slow, and nothing here depends on speed.
inline constexpr std::chrono::seconds kPatience{20};

/// The terminal's end of the line: a tty opened the way the D2XX library over ttys opens
/// it (O_RDWR | O_NOCTTY, raw), non-blocking so every wait goes through poll().
class TerminalSide {
public:
    enum class Mode { Raw, AsFound };
    /// Opens `path`; valid() tells whether that worked.
    explicit TerminalSide(const std::string& path, Mode mode = Mode::Raw);
    ~TerminalSide();
    TerminalSide(const TerminalSide&) = delete;
    TerminalSide& operator=(const TerminalSide&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int openError() const { return m_openError; }
    void close();

    bool write(std::string_view bytes);
    /// Reads until the bytes received end with `terminator` (or `most` bytes came, or time
    /// ran out); returns everything received.
    std::string readUntil(std::string_view terminator, std::size_t most = 1 << 20);
    /// Reads exactly `count` bytes unless time runs out or the line hangs up.
    std::string readExactly(std::size_t count);
    /// True once poll() reports a hang-up or a read returns 0 or EIO.
    bool waitForHangUp();

private:
    int m_fd = -1;
    int m_openError = 0;
};

/// Sets both speeds of the tty to any baud value, with or without a B constant.
bool setCustomSpeed(int fd, std::uint32_t baud);

/// Where a symlink points, or empty if `path` is no symlink.
std::string linkTarget(const std::string& path);

}  // namespace test_support
