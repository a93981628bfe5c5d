/*
 * Composes the one-line explanations for a window that cannot be shown, from the settings and
 * messages it is given. noDisplayLine covers a start that failed and noAnswerLine one that timed
 * out; both open with what was tried and close with what the program needs. The functions keep no
 * state and read nothing from the environment. Outside text goes through escapedValue or part on
 * its way into the line.
 */
#include "DisplayLines.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "Printable.h"

namespace app {

namespace {

constexpr std::size_t kValueLimit = 200;    // an environment or command-line value
constexpr std::size_t kMessageLimit = 400;  // one message of Qt's or of the server's

std::string escapedValue(std::string_view value) {
    return text_escape::printable(value, kValueLimit);
}

std::string tried(const DisplaySettings& s) {
    std::string text;
    // At most one platform is named, and none if neither source gives one: Qt then makes its own
    // choice. The display is always mentioned, even when there is none.
    if (!s.platformArgument.empty())
        text = "platform " + escapedValue(s.platformArgument) + " (-platform), ";
    else if (!s.qtPlatform.empty())
        text = "platform " + escapedValue(s.qtPlatform) + " (QT_QPA_PLATFORM), ";
    if (!s.displayArgument.empty())
        text += "the X display " + escapedValue(s.displayArgument) + " (-display)";
    else if (!s.x11Display.empty())
        text += "the X display " + escapedValue(s.x11Display);
    else
        text += "no X display (DISPLAY is not set)";
    if (!s.waylandDisplay.empty())
        text += ", the Wayland display " + escapedValue(s.waylandDisplay);
    else
        text += ", no Wayland display named (WAYLAND_DISPLAY is not set)";
    return text;
}

std::string needs(const std::string& program) {
    return program + " needs an X11 or Wayland session";
}

std::string trimmed(std::string_view text) {
    // The cast matters: isspace() is undefined for negative values, which bytes above 127 have
    // where char is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
        text.remove_suffix(1);
    return std::string(text);
}

// One part of the line, which joins its parts with "; ".
std::string part(std::string_view text) {
    // Trailing stops go because the caller adds its own "; ": "no such file.\n" becomes "no such
    // file". Trimming comes before the cut to kMessageLimit, so surrounding blanks do not use up
    // the limit.
    std::string cut = trimmed(text);
    while (!cut.empty() && (cut.back() == '.' || cut.back() == ';')) cut.pop_back();
    return text_escape::printable(cut, kMessageLimit);
}

// Qt's fatal message is a paragraph about reinstalling the application and a list of plugins;
// its reason is the part that matters.
std::string fatalReason(std::string_view fatal) {
    fatal = fatal.substr(0, fatal.find('\n'));
    for (const std::string_view noise :
         {std::string_view("This application failed to start because "),
          std::string_view(" Reinstalling the application may fix this problem.")}) {
        const std::size_t at = fatal.find(noise);
        if (at == std::string_view::npos) continue;
        // A phrase at the very start is removed; one further on is cut off with all that follows.
        // "This application failed to start because no plugin could be initialized. Reinstalling
        // the application may fix this problem." first loses its opening, then its second
        // sentence, and leaves "no plugin could be initialized."
        fatal = at == 0 ? fatal.substr(noise.size()) : fatal.substr(0, at);
    }
    return trimmed(fatal);
}

bool anyMentions(const std::vector<std::string>& warnings, std::string_view text) {
    return std::any_of(warnings.begin(), warnings.end(), [text](const std::string& warning) {
        return warning.find(text) != std::string::npos;
    });
}

// The Debian package that holds a platform plugin Qt looked for and did not find.
std::string missingPluginHint(const std::vector<std::string>& warnings) {
    constexpr std::string_view notFound = "Could not find the Qt platform plugin \"";
    for (const std::string& warning : warnings) {
        const std::size_t at = warning.find(notFound);
        if (at == std::string::npos) continue;
        const std::size_t start = at + notFound.size();
        std::string name = warning.substr(start, warning.find('"', start) - start);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The prefix also covers names such as wayland-egl. A missing plugin with another name
        // gives no hint, and the search goes on to the next warning.
        if (name.starts_with("wayland"))
            return "the Wayland platform plugins come with Debian's package qt6-wayland";
        if (name == "xcb") return "the xcb platform plugin comes with Debian's package libqt6gui6";
    }
    return {};
}

}  // namespace

std::string noDisplayLine(const std::string& program, const DisplaySettings& settings,
                          const StartMessages& messages) {
    // The parts follow in a fixed order, each present only if it has text: standard error, Qt's
    // words, the package hint. With no messages the line is just "prog: cannot show the window
    // (...): prog needs an X11 or Wayland session".
    std::string line = program + ": cannot show the window (" + tried(settings) + "): ";
    const bool x11Failed = anyMentions(messages.warnings, "could not connect to display");
    const std::string server = trimmed(messages.standardError);
    if (!server.empty())
        line += (x11Failed ? "the X server refused the connection: " : "standard error: ") +
                part(server) + "; ";
    std::string said;
    for (const std::string& warning : messages.warnings) {
        // Qt adds this to every start of the xcb plugin that fails; a plugin that got as far as
        // connecting was loaded, libxcb-cursor and all.
        if (x11Failed && warning.find("libxcb-cursor0 is needed") != std::string::npos) continue;
        // The separator goes before each item but the first, so a skipped warning leaves no stray
        // "; ".
        said += (said.empty() ? "" : "; ") + part(warning);
    }
    const std::string reason = fatalReason(messages.fatal);
    if (!reason.empty()) said += (said.empty() ? "" : "; ") + part(reason);
    if (!said.empty()) line += "Qt says: " + said + "; ";
    // Looks at the warnings as they came, since part() may have cut or escaped the plugin's name.
    const std::string hint = missingPluginHint(messages.warnings);
    if (!hint.empty()) line += hint + "; ";
    return line + needs(program);
}

std::string noAnswerLine(const std::string& program, const DisplaySettings& settings,
                         std::chrono::seconds bound) {
    std::string line = program + ": cannot show the window (" + tried(settings) +
                       "): no answer within " + std::to_string(bound.count()) + " s; ";
    // Opening a FIFO for reading waits for a writer, which can explain the silence, so it is named
    // here.
    if (settings.xAuthorityIsFifo)
        line += "XAUTHORITY names a FIFO, not a file: " + escapedValue(settings.xAuthority) + "; ";
    return line + needs(program);
}

}  // namespace app
