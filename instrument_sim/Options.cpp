#include "Options.h"

#include <charconv>

namespace instrument_sim {

namespace {

// Each takes its option's value, null if the command line ends before it, and returns what is
// wrong with it, or nothing.
std::string setLink(Options& options, const std::string_view* value) {
    if (value == nullptr || value->empty()) return "--link needs a path";
    if (value->ends_with('/'))
        return "--link needs the path of the link itself, not of a folder: " + std::string(*value);
    options.linkPath = std::string(*value);
    return {};
}

std::string setRate(Options& options, const std::string_view* value) {
    if (value == nullptr) return "--rate needs a number of bytes per second";
    const char* end = value->data() + value->size();
    std::uint32_t rate = 0;
    const auto [stop, error] = std::from_chars(value->data(), end, rate);
    if (error != std::errc() || stop != end || rate < 1 || rate > kMaxRate)
        return "--rate wants 1.." + std::to_string(kMaxRate) + " bytes per second";
    options.rate = rate;
    return {};
}

}  // namespace

std::variant<Options, std::string> parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return options;
        }
        if (argument == "--version") {
            options.version = true;
            return options;
        }
        if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--flood") {
            options.flood = true;
        } else if (argument == "--stdin-eof-quits") {
            options.stdinEofQuits = true;
        } else if (argument == "--link" || argument == "--rate") {
            const std::string_view* value = hasValue ? &arguments[++i] : nullptr;
            std::string error =
                argument == "--link" ? setLink(options, value) : setRate(options, value);
            if (!error.empty()) return error;
        } else {
            return "unknown argument: " + std::string(argument);
        }
    }
    if (options.linkPath.empty()) return std::string("--link PATH is required");
    if (options.flood && options.rate != 0) {
        return std::string("--flood and --rate cannot be used together");
    }
    return options;
}

std::string_view usageText() {
    return "usage: velmora-instrument --link PATH [--quiet] [--flood | --rate BYTES_PER_SECOND]\n"
           "                          [--stdin-eof-quits]\n"
           "       velmora-instrument --help | --version\n"
           "Plays the instrument on a new pseudo-terminal whose slave is published as the\n"
           "symlink PATH. Control lines on standard input: unplug, replug, send <hex>, quit.\n";
}

}  // namespace instrument_sim
