// Where Qt is told to put the window, read once before the application object is made.
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "DisplayStartWatch.h"

namespace app {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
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
    s.xAuthority = environment("XAUTHORITY");
    // Told by its type, without opening it: opening a FIFO for reading waits for a writer.
    struct stat status {};
    s.xAuthorityIsFifo = !s.xAuthority.empty() && stat(s.xAuthority.c_str(), &status) == 0 &&
                         S_ISFIFO(status.st_mode);
    return s;
}

}  // namespace app
