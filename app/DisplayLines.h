#pragma once
// The one line on standard error for a start on a display server that Qt gave up or that did not
// answer: what was tried, what Qt and the server said, and what the program needs. POSIX only:
// the Windows platform plugin has no server to name (DisplayWatchWindows.cpp).

#include <chrono>
#include <string>
#include <vector>

#include "DisplayStartWatch.h"

namespace app {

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

}  // namespace app
