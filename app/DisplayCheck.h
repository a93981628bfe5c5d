#pragma once
// Whether the window will have a display to appear on, asked before the application object is
// built: without one Qt aborts with a message about reinstalling the application.

#include <functional>
#include <string>

namespace app {

/// What decides where the window goes: the command line's -platform and -display values and
/// the environment.
struct DisplaySettings {
    std::string platformArgument;     ///< -platform, empty if not given
    std::string displayArgument;      ///< -display, empty if not given
    std::string qtPlatform;           ///< QT_QPA_PLATFORM
    std::string x11Display;           ///< DISPLAY
    std::string waylandDisplay;       ///< WAYLAND_DISPLAY
    std::string runtimeDirectory;     ///< XDG_RUNTIME_DIR
    bool waylandSocketGiven = false;  ///< WAYLAND_SOCKET: a connection handed down already

    static DisplaySettings fromEnvironment(std::string platformArgument,
                                           std::string displayArgument);
};

/// How to find out whether a display answers; the real ones connect to it.
struct DisplayProbes {
    std::function<bool(const std::string& display)> x11;
    std::function<bool(const std::string& socketPath)> wayland;

    static DisplayProbes real();
};

/// Empty when the platform Qt is going to use has a display that answers, or is one that needs
/// none (offscreen, vnc, ...); otherwise the one line to print, naming the display tried.
/// Without an explicit platform either an X11 display or a Wayland session will do.
std::string missingDisplay(const DisplaySettings& settings, const DisplayProbes& probes,
                           const std::string& program);

bool x11DisplayAnswers(const std::string& display);
bool waylandSocketAnswers(const std::string& socketPath);

}  // namespace app
