#pragma once
// Starting Qt on its display, with Qt's own choice of platform and display, shared by every
// platform: while the application object is made, a platform that does not come up becomes
// the program's one line on standard error and status 1 instead of Qt's abort. What the watch
// holds back and how it tells the reason lives in DisplayWatchPosix.cpp (display servers, which
// can also fail to answer) and DisplayWatchWindows.cpp.

#include <chrono>
#include <string>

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

/// While it lives, the application object is being made: Qt's messages and what is written to
/// standard error are held back, Qt's fatal message ends the program with one line and
/// kNoDisplayExitStatus, and so does the bound passing where a display server can keep Qt
/// waiting. finished(), or the end of its life, passes on what was held back. One at a time,
/// on the main thread.
class DisplayStartWatch {
public:
    DisplayStartWatch(std::string program, DisplaySettings settings,
                      std::chrono::seconds bound = kDisplayAnswerBound);
    ~DisplayStartWatch();
    DisplayStartWatch(const DisplayStartWatch&) = delete;
    DisplayStartWatch& operator=(const DisplayStartWatch&) = delete;

    void finished();

    /// For an application object made without a screen to show the window on (Qt would end the
    /// program at the first window): prints the line with `reason` as Qt's last word and ends
    /// the program with kNoDisplayExitStatus, without taking down a platform that never came
    /// up.
    [[noreturn]] void refuse(const std::string& reason);

private:
    bool m_watching = false;
};

}  // namespace app
