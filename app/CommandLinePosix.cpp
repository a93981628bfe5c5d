/*
 * Supplies the end of the --help text for systems with X11 or Wayland: Qt's options, environment
 * variables, library search and exit statuses.
 */
#include "CommandLine.h"

namespace app {

std::string platformUsageText(const ProgramIdentity& program) {
    const std::string name = program.name.toStdString();
    // No blank line comes first, because this text continues the option list that usageText has
    // just written. The statuses are spelled out here as digits, so a change to kUsageExitStatus,
    // kNoDisplayExitStatus or kBindFailureExitStatus has to be made here too.
    return "Qt's own options work too, among them -platform NAME (xcb, wayland, offscreen)\n"
           "and -display DISPLAY.\n"
           "\n"
           "Environment:\n"
           "  D2XX_PORTS       colon-separated tty paths that the D2XX library takes as\n"
           "                   devices 0, 1, ...; without it, device 0 is the first tty of the\n"
           "                   ftdi_sio driver (/dev/ttyUSB0 on most machines)\n"
           "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM\n"
           "                   the X11 or Wayland session to show the window in\n"
           "\n"
           "The D2XX library " +
           program.d2xxFile +
           " is loaded from LD_LIBRARY_PATH, from beside the\n"
           "program, or from the program's private library directory once installed.\n"
           "\n"
           "Exit status: 0 when the window is closed, QUIT is chosen or the program is asked to\n"
           "end (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, ...); 1 when the D2XX library cannot\n"
           "be used or there is no display; 2 for a wrong command line.\n"
           "\n"
           "See 'man " +
           name + "' for more.\n";
}

}  // namespace app
