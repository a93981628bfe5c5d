/*
 * Supplies the end of the --help text on Windows: the library search and the exit statuses.
 */
#include "CommandLine.h"

namespace app {

std::string platformUsageText(const ProgramIdentity& program) {
    const std::string& d2xx = program.d2xxFile;
    // The leading newline sets this paragraph apart from the option list that usageText ends with.
    return "\n"
           "The D2XX library " +
           d2xx +
           " is loaded the way Windows finds a DLL: from the program's\n"
           "folder, from the Windows system folder (System32, where the driver installs it) or\n"
           "from a folder on PATH; never from the current folder.\n"
           "\n"
           "Exit status: 0 when the window is closed, QUIT is chosen or Windows ends the\n"
           "session; 1 when the D2XX library cannot be used; 2 for a wrong command line.\n";
}

}  // namespace app
