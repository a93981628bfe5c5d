#pragma once
// What each program does first in main, before it reads its command line: descriptors 0, 1
// and 2 are made safe to write to, and a write to a pipe nobody reads or past the file size
// limit fails instead of ending the program.

namespace app {

/// Which of standard input, output and error were closed when the program started.
struct ClosedAtStart {
    bool standardInput = false;
    bool standardOutput = false;
    bool standardError = false;
};

/// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so that no descriptor
/// opened later (a display connection, the signal pipe, a tty) lands there and receives lines
/// meant for the user. Returns which were closed.
/// On Windows, where a windowed program has no standard output or error unless they are
/// redirected, both are attached to the console of the program that started it, if it has one;
/// those that stay missing count as closed. The current folder is also taken out of the
/// program's DLL search, so that the D2XX library comes only from the program's folder, the
/// system folder or PATH.
ClosedAtStart openMissingStandardDescriptors();

/// True where a message box stands in for closed standard output and error (Windows, where a
/// program started from Explorer has neither): --help, --version and a wrong command line
/// then show their text in one.
bool messageBoxReplacesClosedOutput();

/// Ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or socket fails with EPIPE, one past
/// the file size limit (standard error into a log file under `ulimit -f`) with EFBIG, and the
/// program goes on.
void ignoreWriteFailureSignals();

}  // namespace app
