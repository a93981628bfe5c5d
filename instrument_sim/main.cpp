#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Options.h"
#include "ProcessSetup.h"
#include "SignalPipe.h"
#include "Simulator.h"

namespace {

// Writes `text` whole to standard output, which --help and --version answer on; a closed or full
// standard output is an error (status 1), said on standard error.
int answer(std::string_view text, bool standardOutputOpen) {
    if (standardOutputOpen && std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return 0;
    const int error = standardOutputOpen ? errno : EBADF;
    std::fprintf(stderr, "velmora-instrument: cannot write to standard output: %s\n",
                 std::strerror(error));
    return 1;
}

}  // namespace

// std::get below is what could throw, and cannot: the message alternative has returned.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    using namespace instrument_sim;
    const bool standardOutputOpen = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    if (!openMissingStandardDescriptors()) return 1;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto parsed = parseOptions(arguments);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "velmora-instrument: %s\n%s", message->c_str(), usageText().data());
        return 2;
    }
    Options& options = std::get<Options>(parsed);
    if (options.help) return answer(usageText(), standardOutputOpen);
    if (options.version)
        return answer("velmora-instrument " VELMORA_VERSION "\n", standardOutputOpen);
    // Tests read the log through a pipe and wait for whole lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::vector<int> caught = endingSignals();
        caught.insert(caught.end(), {SIGUSR1, SIGUSR2});
        SignalPipe signals(std::move(caught));
        Simulator simulator(std::move(options), signals, stdout);
        const int status = simulator.run();
        signals.holdUntilExit();
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-instrument: %s\n", error.what());
        return 1;
    }
}
