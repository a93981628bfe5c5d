/*
 * Cuts incoming bytes into lines, runs each as a text command and puts the answer bytes into the
 * reply queue. feed() builds a line and hands it to lineArrived(), which runs it, parks it or
 * drops it, depending on the room for answers. Taking output through consumeOutput() makes room
 * and so drives the parked lines, oldest first. The discarding and muted states outlast a call, so
 * an overlong line may span several feeds.
 */
#include "CommandInterpreter.h"

#include <algorithm>
#include <charconv>

namespace instrument_sim {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only the first argument, so the second must be given in upper case. The lengths must match
// too: "IDX" is not "ID".
bool sameWord(std::string_view word, std::string_view upper) {
    return std::equal(word.begin(), word.end(), upper.begin(), upper.end(), [](char a, char b) {
        return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
    });
}

bool parseLineCount(std::string_view text, std::uint32_t& count) {
    text = trimBlanks(text);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, count);
    // The whole text has to be digits: "12x" stops short of the end, while "-1" and an empty text
    // fail to parse.
    return error == std::errc() && stop == end && count >= 1 &&
           count <= CommandInterpreter::kMaxStreamLines;
}

std::string allByteValues() {
    std::string bytes(256, '\0');
    for (std::size_t value = 0; value < bytes.size(); ++value)
        bytes[value] = static_cast<char>(value);
    bytes += "\r\n";
    return bytes;
}

}  // namespace

CommandInterpreter::CommandInterpreter() {
    m_line.reserve(kMaxLineLength);
}

void CommandInterpreter::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == kLf) continue;
        if (c == kCr) {
            // An overlong line was already handed on at its 257th byte, so its CR only ends the
            // discarding.
            if (!m_discarding) lineArrived(false);
            m_discarding = false;
            m_line.clear();
            continue;
        }
        if (m_discarding) continue;
        if (m_line.size() == kMaxLineLength) {
            lineArrived(true);
            m_line.clear();
            m_discarding = true;
            continue;
        }
        m_line.push_back(c);
    }
}

bool CommandInterpreter::queueRaw(std::string bytes) {
    if (m_replies.full()) return false;
    m_replies.push(std::move(bytes));
    return true;
}

void CommandInterpreter::consumeOutput(std::size_t count) {
    m_replies.consume(count);
    // Without this, parked commands would stay unanswered until another line arrived.
    runWaiting();
}

std::size_t CommandInterpreter::bufferedBytes() const {
    std::size_t total = m_replies.bufferedBytes() + m_line.capacity();
    for (const WaitingLine& line : m_waiting) total += line.text.capacity();
    return total;
}

void CommandInterpreter::discardOutput() {
    m_replies.clear();
    m_waiting.clear();
    m_muted = true;
}

void CommandInterpreter::reset() {
    m_replies.clear();
    m_waiting.clear();
    m_line.clear();
    m_discarding = false;
    m_muted = false;
}

void CommandInterpreter::lineArrived(bool overlong) {
    runWaiting();
    // A new line may run at once only when nothing waits before it, which keeps answers in the
    // order of the commands.
    const bool runNow = m_waiting.empty() && !m_replies.full();
    const bool dropped = !runNow && m_waiting.size() >= kMaxWaitingLines;
    if (m_observer) {
        m_observer(dropped    ? LineKind::Dropped
                   : overlong ? LineKind::Overlong
                              : LineKind::Command,
                   m_line);
    }
    if (dropped) return;
    if (runNow) {
        run(WaitingLine{m_line, overlong});
    } else {
        m_waiting.push_back(WaitingLine{m_line, overlong});
    }
}

void CommandInterpreter::runWaiting() {
    // Room is checked again before each command, since the answer just queued may have filled the
    // queue.
    while (!m_waiting.empty() && !m_replies.full()) {
        run(m_waiting.front());
        m_waiting.pop_front();
    }
}

void CommandInterpreter::run(const WaitingLine& line) {
    // While muted, waiting lines are still removed by the caller, just without an answer.
    if (m_muted) return;
    if (line.overlong) {
        reply("ERR LINE TOO LONG");
    } else {
        execute(line.text);
    }
}

void CommandInterpreter::execute(std::string_view line) {
    std::string_view rest = line;
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (trimBlanks(rest).empty()) return;

    // Trailing blanks are still in rest because ECHO returns its argument untouched: "echo  a "
    // answers " a ", losing only the one separating space.
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    const bool noArgument = trimBlanks(argument).empty();

    if (sameWord(word, "ECHO")) {
        reply(argument);
    } else if (sameWord(word, "STREAM")) {
        std::uint32_t count = 0;
        if (parseLineCount(argument, count)) {
            m_replies.pushStream(count);
        } else {
            reply("ERR BAD ARGUMENT");
        }
    } else if (sameWord(word, "ID")) {
        reply(noArgument ? kIdentity : "ERR BAD ARGUMENT");
    } else if (sameWord(word, "STATUS?")) {
        reply(noArgument ? "STATUS READY" : "ERR BAD ARGUMENT");
    } else if (sameWord(word, "BYTES")) {
        if (noArgument) {
            m_replies.push(allByteValues());
        } else {
            reply("ERR BAD ARGUMENT");
        }
    } else {
        reply("ERR UNKNOWN COMMAND");
    }
}

void CommandInterpreter::reply(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes.append(text);
    bytes += "\r\n";
    m_replies.push(std::move(bytes));
}

}  // namespace instrument_sim
