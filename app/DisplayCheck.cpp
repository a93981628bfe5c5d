#include "DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace app {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "wayland-egl:option" -> "wayland-egl"
std::string pluginName(const std::string& entry) {
    return entry.substr(0, entry.find(':'));
}

bool isWayland(const std::string& plugin) {
    return plugin.rfind("wayland", 0) == 0;
}

std::string waylandSocketPath(const DisplaySettings& s) {
    std::string name = s.waylandDisplay.empty() ? "wayland-0" : s.waylandDisplay;
    if (name.front() == '/') return name;
    if (s.runtimeDirectory.empty()) return {};
    return s.runtimeDirectory + "/" + name;
}

}  // namespace

DisplaySettings DisplaySettings::fromEnvironment(std::string platformArgument,
                                                 std::string displayArgument) {
    DisplaySettings s;
    s.platformArgument = std::move(platformArgument);
    s.displayArgument = std::move(displayArgument);
    s.qtPlatform = environment("QT_QPA_PLATFORM");
    s.x11Display = environment("DISPLAY");
    s.waylandDisplay = environment("WAYLAND_DISPLAY");
    s.runtimeDirectory = environment("XDG_RUNTIME_DIR");
    s.waylandSocketGiven = !environment("WAYLAND_SOCKET").empty();
    return s;
}

DisplayProbes DisplayProbes::real() {
    return {x11DisplayAnswers, waylandSocketAnswers};
}

std::string missingDisplay(const DisplaySettings& s, const DisplayProbes& probes,
                           const std::string& program) {
    const std::string x11 = s.displayArgument.empty() ? s.x11Display : s.displayArgument;
    const std::string wayland = waylandSocketPath(s);
    auto x11Answers = [&] { return !x11.empty() && probes.x11(x11); };
    auto waylandAnswers = [&] {
        return s.waylandSocketGiven || (!wayland.empty() && probes.wayland(wayland));
    };
    const std::string x11Tried = x11.empty() ? "no X display (DISPLAY is not set)"
                                             : "the X display " + x11 + " does not answer";
    const std::string waylandTried = wayland.empty()
                                         ? "no Wayland display (XDG_RUNTIME_DIR is not set)"
                                         : "the Wayland display " + wayland + " does not answer";
    const std::string needs = program + " needs an X11 or Wayland session";

    const std::string chosen = s.platformArgument.empty() ? s.qtPlatform : s.platformArgument;
    if (chosen.empty()) {
        if (x11Answers()) return {};
        // Qt looks for a Wayland session only where one is named.
        if (!s.waylandDisplay.empty() || s.waylandSocketGiven) {
            if (waylandAnswers()) return {};
            return program + ": " + x11Tried + " and " + waylandTried + "; " + needs;
        }
        return program + ": " + x11Tried + " and WAYLAND_DISPLAY is not set; " + needs;
    }

    // Qt tries each platform of a ';'-separated list in turn.
    std::vector<std::string> tried;
    std::stringstream list(chosen);
    for (std::string entry; std::getline(list, entry, ';');) {
        const std::string plugin = pluginName(entry);
        if (plugin == "xcb") {
            if (x11Answers()) return {};
            tried.push_back(x11Tried);
        } else if (isWayland(plugin)) {
            if (waylandAnswers()) return {};
            tried.push_back(waylandTried);
        } else if (!plugin.empty()) {
            return {};  // offscreen, minimal, vnc, eglfs...: nothing to connect to here
        }
    }
    if (tried.empty()) return {};
    std::string line = program + ": ";
    for (std::size_t i = 0; i < tried.size(); ++i) line += (i == 0 ? "" : " and ") + tried[i];
    return line + " (platform " + chosen + "); " + needs;
}

bool x11DisplayAnswers(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

bool waylandSocketAnswers(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

}  // namespace app
