// Start-up: the standard descriptors, the signals and the command line; the window's run
// itself is the app library's (WindowRun.h).
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandLine.h"
#include "ProcessStart.h"
#include "ProgramIdentity.h"
#include "SignalBridge.h"
#include "UserMessage.h"
#include "WindowRun.h"

namespace {

// The only place that reads the build's definitions of which program this is.
app::ProgramIdentity thisProgram() {
    return {VELMORA_PROGRAM,   VELMORA_VERSION,     VELMORA_CAPTION,
            VELMORA_D2XX_FILE, VELMORA_D2XX_ORIGIN, VELMORA_DESKTOP_FILE_NAME};
}

// --help and --version: the text must reach standard output, or the status says it did not.
// Where a message box stands in for missing output, the text goes there instead.
int printAndEnd(const app::ProgramIdentity& program, const app::CommandLine& commandLine,
                const app::ClosedAtStart& closed) {
    const bool standardOutputClosed = closed.standardOutput;
    if (app::messageBoxReplacesClosedOutput()) {
        const bool isError = !commandLine.standardError.empty();
        if (isError ? closed.standardError : closed.standardOutput) {
            app::showMessageBox(program.caption,
                                isError ? commandLine.standardError : commandLine.standardOutput,
                                isError ? app::MessageKind::Error : app::MessageKind::Information);
            return commandLine.exitStatus;
        }
    }
    std::fputs(commandLine.standardError.c_str(), stderr);
    if (commandLine.standardOutput.empty()) return commandLine.exitStatus;
    const bool written = !standardOutputClosed &&
                         std::fputs(commandLine.standardOutput.c_str(), stdout) >= 0 &&
                         std::fflush(stdout) == 0;
    if (written) return commandLine.exitStatus;
    const char* reason = standardOutputClosed ? "it is closed" : std::strerror(errno);
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", qPrintable(program.name),
                 reason);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const app::ClosedAtStart closedAtStart = app::openMissingStandardDescriptors();
    app::ignoreWriteFailureSignals();
    app::catchTerminationSignals();
    // Until the window exists nothing needs releasing: a signal ends the program there and then.
    app::setEndAtOnce(true);

    const app::ProgramIdentity program = thisProgram();
    std::vector<std::string> qtWords = app::qtArgumentWords(argc, argv);
    const app::CommandLine commandLine = app::parseCommandLine(app::argumentList(qtWords), program);
    if (!commandLine.run) return printAndEnd(program, commandLine, closedAtStart);

    return app::runProgramWindow(program, commandLine, qtWords);
}
