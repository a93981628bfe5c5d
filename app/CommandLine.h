#pragma once
// The command line, read before anything needs a display: --help, --version, and Qt's own
// options, which are left for the application object to act on.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "ProgramIdentity.h"

namespace app {

inline constexpr int kUsageExitStatus = 2;

struct CommandLine {
    /// False when the program is to end at once with `exitStatus`, after printing
    /// `standardOutput` and `standardError`.
    bool run = true;
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
    QString platform;  ///< the -platform value, empty if none was given
    QString display;   ///< the -display value, empty if none was given
};

/// Reads `arguments` (the program's name first). An option the program does not know, a
/// missing value or a stray argument is a usage error (status kUsageExitStatus).
CommandLine parseCommandLine(const QStringList& arguments, const ProgramIdentity& program);

/// The text --help prints.
std::string usageText(const ProgramIdentity& program);

/// The part of that text that depends on the platform: Qt's options, the environment, where
/// the D2XX library is looked for, the exit statuses.
std::string platformUsageText(const ProgramIdentity& program);

/// The program's arguments, with each Qt option written as one word with its value
/// ("-platform=offscreen", "--display=:1") split into the option and its value: Qt reads only
/// the two-word form, and the program and Qt must agree on what the command line says.
std::vector<std::string> qtArgumentWords(int argc, const char* const* argv);

QStringList argumentList(const std::vector<std::string>& words);

}  // namespace app
