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
ClosedAtStart openMissingStandardDescriptors();

/// Ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or socket fails with EPIPE, one past
/// the file size limit (standard error into a log file under `ulimit -f`) with EFBIG, and the
/// program goes on.
void ignoreWriteFailureSignals();

}  // namespace app
