/*
 * Prepares process-wide state: it fills missing standard descriptors, selects the signals to end
 * on and maps a signal to an exit status. The descriptors must be filled before other files are
 * opened, and the signals selected before their handling is changed.
 */
#include "ProcessSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace instrument_sim {
namespace {

// A null new action makes sigaction() only report the current one.
bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool openMissingStandardDescriptors() {
    // Ascending order matters, since open() returns the lowest free descriptor.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one: those below it are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

std::vector<int> endingSignals() {
    std::vector<int> signals{SIGINT, SIGTERM};
    std::vector<int> others{SIGHUP,  SIGQUIT, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL};
#ifdef SIGPWR
    others.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    others.push_back(SIGSTKFLT);
#endif
    // The real-time limits are run-time values in glibc, so a loop collects them.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) others.push_back(number);
    for (const int number : others) {
        if (!ignoredAtStart(number)) signals.push_back(number);
    }
    return signals;
}

int exitStatusAfter(int signal) {
    return signal == SIGINT || signal == SIGTERM ? 0 : 128 + signal;
}

}  // namespace instrument_sim
