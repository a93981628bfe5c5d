/*
 * Parses the command line in one pass into an options value, or returns a message at the first
 * argument it cannot accept. Options that take a value consume the following argument as well.
 * Rules that involve the whole command line are checked after the loop, so the order of the
 * options does not matter. Help and version requests leave the loop early and skip those checks.
 */
#include "Options.h"

#include <charconv>

namespace instrument_sim {

std::variant<Options, std::string> parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // Returns at once, so --help works without --link and whatever follows it is not looked
        // at. A bad argument before it still yields its message.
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
        } else if (argument == "--link") {
            if (!hasValue || arguments[i + 1].empty()) return std::string("--link needs a path");
            if (arguments[i + 1].ends_with('/')) {
                return "--link needs the path of the link itself, not of a folder: " +
                       std::string(arguments[i + 1]);
            }
            // The increment steps over the value, so the loop does not take the path for an
            // option.
            options.linkPath = std::string(arguments[++i]);
        } else if (argument == "--rate") {
            if (!hasValue) return std::string("--rate needs a number of bytes per second");
            const std::string_view text = arguments[++i];
            const char* end = text.data() + text.size();
            std::uint32_t rate = 0;
            const auto [stop, error] = std::from_chars(text.data(), end, rate);
            // from_chars stops at the first character that is no digit, so "12x" leaves stop short
            // of end. Empty text, a minus sign and overflow set error. Zero is refused because a
            // rate of 0 means that no rate was given.
            if (error != std::errc() || stop != end || rate < 1 || rate > kMaxRate) {
                return "--rate wants 1.." + std::to_string(kMaxRate) + " bytes per second";
            }
            options.rate = rate;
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
