#pragma once
// Starting Qt on its display, with Qt's own choice of platform and display. Qt ends the program
// with an abort and a message about reinstalling the application when no platform plugin
// starts, and waits for ever on a display that accepts a connection and never answers; while
// the application object is made, both become the program's one line on standard error and
// status 1.

#include <chrono>
#include <string>
#include <vector>

namespace app {

inline constexpr int kNoDisplayExitStatus = 1;

/// How long Qt may take to connect to its display before the program gives up.
inline constexpr std::chrono::seconds kDisplayAnswerBound{5};

/// What tells Qt where to put the window: the command line's -platform and -display values and
/// the environment. Used to name, in the line, what was tried.
struct DisplaySettings {
    std::string platformArgument;  ///< -platform, empty if not given
    std::string displayArgument;   ///< -display, empty if not given
    std::string qtPlatform;        ///< QT_QPA_PLATFORM
    std::string x11Display;        ///< DISPLAY
    std::string waylandDisplay;    ///< WAYLAND_DISPLAY
    std::string xAuthority;        ///< XAUTHORITY
    bool xAuthorityIsFifo = false;

    static DisplaySettings fromEnvironment(std::string platformArgument,
                                           std::string displayArgument);
};

/// What Qt and the libraries under it said while the application object was made.
struct StartMessages {
    std::vector<std::string> warnings;  ///< Qt's messages, in order
    std::string fatal;                  ///< the message Qt ends the program with
    std::string standardError;          ///< written to standard error directly (libxcb does)
};

/// The one line (without its newline) for a start that Qt gave up: what was tried, what Qt
/// said, the Debian package that provides a platform plugin Qt did not find, and what the
/// program needs. Every outside value in it is escaped and cut.
std::string noDisplayLine(const std::string& program, const DisplaySettings& settings,
                          const StartMessages& messages);

/// The one line for a display that did not answer within `bound`.
std::string noAnswerLine(const std::string& program, const DisplaySettings& settings,
                         std::chrono::seconds bound);

/// While it lives, the application object is being made: Qt's messages and what is written to
/// standard error are held back, Qt's fatal message ends the program with noDisplayLine and
/// kNoDisplayExitStatus, and so does the bound passing (noAnswerLine). finished(), or the end
/// of its life, passes on what was held back. One at a time, on the main thread.
class DisplayStartWatch {
public:
    DisplayStartWatch(std::string program, DisplaySettings settings,
                      std::chrono::seconds bound = kDisplayAnswerBound);
    ~DisplayStartWatch();
    DisplayStartWatch(const DisplayStartWatch&) = delete;
    DisplayStartWatch& operator=(const DisplayStartWatch&) = delete;

    void finished();

    /// For an application object made without a screen to show the window on (Qt would end the
    /// program at the first window): prints noDisplayLine with `reason` as Qt's last word and
    /// ends the program with kNoDisplayExitStatus, without taking down a platform that never
    /// came up.
    [[noreturn]] void refuse(const std::string& reason);

private:
    bool m_watching = false;
};

}  // namespace app
