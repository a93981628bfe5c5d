#pragma once
// The simulator's control lines on standard input (unplug, replug, send, quit): parsing them
// and cutting standard input into them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace instrument_sim {

/// One control line from standard input, parsed.
struct ControlCommand {
    enum class Kind { Blank, Unplug, Replug, Send, Quit, Invalid };
    Kind kind = Kind::Blank;
    std::string bytes;  ///< Send: the bytes to write
    std::string error;  ///< Invalid: what is wrong
};

/// "unplug", "replug", "quit" or "send <hex bytes>"; the hex may be split by blanks
/// anywhere between bytes ("send 49 44 0d", "send 49440d").
ControlCommand parseControlLine(std::string_view line);

/// Cuts standard input into lines at LF without letting a line grow past kMaxLineLength;
/// the rest of an overlong line is skipped and reported once.
class ControlLineSplitter {
public:
    static constexpr std::size_t kMaxLineLength = 4096;
    using LineHandler = std::function<void(std::string_view line, bool overlong)>;

    void feed(std::string_view bytes, const LineHandler& handler);

private:
    std::string m_line;
    bool m_discarding = false;
};

}  // namespace instrument_sim
