#include <signal.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Options.h"
#include "ProcessSetup.h"
#include "SignalPipe.h"
#include "Simulator.h"

// std::get below is what could throw, and cannot: the message alternative has returned.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    using namespace instrument_sim;
    if (!openMissingStandardDescriptors()) return 1;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto parsed = parseOptions(arguments);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "velmora-instrument: %s\n%s", message->c_str(), usageText().data());
        return 2;
    }
    Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(usageText().data(), stdout);
        return 0;
    }
    // Tests read the log through a pipe and wait for whole lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::vector<int> caught = endingSignals();
        caught.insert(caught.end(), {SIGUSR1, SIGUSR2});
        SignalPipe signals(std::move(caught));
        Simulator simulator(std::move(options), signals, stdout);
        return simulator.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-instrument: %s\n", error.what());
        return 1;
    }
}
