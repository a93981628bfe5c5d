/*
 * Turns bytes from standard input into control commands in two stages that share no state. The
 * splitter gathers bytes in a buffer that outlives a feed() call, so a line may arrive in pieces,
 * and passes each finished line to the handler. The parser turns one line into a command value and
 * reports bad input as an Invalid command with a message instead of throwing.
 */
#include "ControlInput.h"

#include <utility>

namespace instrument_sim {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ControlCommand invalid(std::string error) {
    return ControlCommand{ControlCommand::Kind::Invalid, {}, std::move(error)};
}

ControlCommand parseSend(std::string_view hex) {
    ControlCommand command{ControlCommand::Kind::Send, {}, {}};
    // Holds the first digit of a byte, or -1 between bytes. For "49" it becomes 4, then the 9
    // appends 4 * 16 + 9 = 73 (0x49) and resets it.
    int high = -1;
    for (const char c : hex) {
        if (isSpace(c)) {
            // A blank may not split a byte: "49 44" passes, "4 9" ends here.
            if (high >= 0) return invalid("odd number of hex digits in a byte");
            continue;
        }
        const int value = hexValue(c);
        if (value < 0) return invalid("not a hex digit in send");
        if (high < 0) {
            high = value;
        } else {
            command.bytes += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    if (high >= 0) return invalid("odd number of hex digits in a byte");
    if (command.bytes.empty()) return invalid("send needs at least one byte");
    return command;
}

}  // namespace

ControlCommand parseControlLine(std::string_view line) {
    line = trim(line);
    const std::size_t space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : trim(line.substr(space));

    if (word.empty()) return ControlCommand{};
    if (word == "send") return parseSend(rest);
    if (!rest.empty()) return invalid(std::string(word) + " takes no argument");
    if (word == "unplug") return ControlCommand{ControlCommand::Kind::Unplug, {}, {}};
    if (word == "replug") return ControlCommand{ControlCommand::Kind::Replug, {}, {}};
    if (word == "quit") return ControlCommand{ControlCommand::Kind::Quit, {}, {}};
    return invalid("unknown control command");
}

void ControlLineSplitter::feed(std::string_view bytes, const LineHandler& handler) {
    for (const char c : bytes) {
        if (c == '\n') {
            // An overlong line was reported when it hit the limit, so its LF only ends the
            // skipping.
            if (!m_discarding) handler(m_line, false);
            m_discarding = false;
            m_line.clear();
        } else if (m_discarding) {
            continue;
        } else if (m_line.size() == kMaxLineLength) {
            // A line of exactly 4096 bytes still gets through if LF comes next; one more byte
            // lands here.
            m_line.clear();
            m_discarding = true;
            handler({}, true);
        } else {
            m_line += c;
        }
    }
}

}  // namespace instrument_sim
