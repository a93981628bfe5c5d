#pragma once
// What velmora-instrument sets up for itself before its loop: standard descriptors, the
// signals that end it and its exit status after one.

#include <vector>

namespace instrument_sim {

/// Opens /dev/null onto whichever of standard input, output and error the program was
/// started without, so that no descriptor it opens later (the signal pipe, the pty) lands
/// on 0, 1 or 2 and gets read as control lines or written with log lines. False if one
/// could not be opened.
bool openMissingStandardDescriptors();

/// The signals that end the program, so that it removes its link first: SIGINT, SIGTERM,
/// and every other signal whose default action ends a process and that can come from
/// outside (SIGHUP, SIGQUIT, SIGALRM, SIGXCPU, the real-time signals, ...). A signal that
/// was ignored when the program started (nohup) stays ignored, but for SIGINT and SIGTERM.
/// Left out: SIGUSR1 and SIGUSR2 (unplug and replug), SIGPIPE (ignored: a write to a
/// closed log fails instead), and the signals of a fault in the program itself.
std::vector<int> endingSignals();

/// The program's exit status after an ending signal: 0 for SIGINT and SIGTERM, the way
/// `quit` ends it; 128 plus the signal number for the others, as a shell reports a signal.
int exitStatusAfter(int signal);

}  // namespace instrument_sim
