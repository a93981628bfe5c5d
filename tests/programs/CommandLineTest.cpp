// The command line and starting with no display, as a user meets them from a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RowName.h"

namespace {

namespace fs = std::filesystem;
using program_test::runToEnd;
using Strings = std::vector<std::string>;
using test_support::PrintTo;

// No X11, no Wayland, no platform chosen.
const Strings kNoDisplay = {"DISPLAY",         "WAYLAND_DISPLAY",  "WAYLAND_SOCKET",
                            "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XAUTHORITY"};

// A line meant for a terminal: no byte in it but its newline may act on one.
bool holdsControls(const std::string& text) {
    // The cast matters where char is signed: byte 0xc3 would be negative, compare below 0x20 and
    // be taken for a control. Bytes from 0x80 up are not counted, so UTF-8 text passes.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7f;
    });
}

// Takes the first list by value, so kNoDisplay itself stays as it is, and puts the additions last.
// A variable can thus appear first as a bare name and then as NAME=value, such as DISPLAY followed
// by "DISPLAY=:5".
Strings with(Strings environment, const Strings& more) {
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

struct Row {
    const char* name;
    const char* program;
    Strings arguments;
    int status;
    std::string standardOutput;  ///< a part of it; empty: nothing at all
    std::string standardError;   ///< a part of it; empty: nothing at all
};

class CommandLine : public ::testing::TestWithParam<Row> {};

// Runs with the display variables of kNoDisplay, so a row passes only if the program answers
// before it needs a window. The controls check covers standard error alone, where arguments are
// echoed back.
TEST_P(CommandLine, AnswersWithoutADisplay) {
    const Row& row = GetParam();
    const program_test::Outcome outcome = runToEnd(row.program, row.arguments, kNoDisplay);
    EXPECT_EQ(outcome.status, row.status) << outcome.standardError;
    EXPECT_FALSE(holdsControls(outcome.standardError)) << outcome.standardError;
    for (const auto& [expected, actual] : {std::pair{row.standardOutput, outcome.standardOutput},
                                           std::pair{row.standardError, outcome.standardError}}) {
        // An empty expectation is strict: the stream must hold nothing. Anything else is looked
        // for as a part, so a help row need not repeat the whole text.
        if (expected.empty())
            EXPECT_EQ(actual, "");
        else
            EXPECT_NE(actual.find(expected), std::string::npos) << actual;
    }
}

// Rows that append this to their message also require that the hint follows it directly, with
// nothing in between.
const std::string kHint = "Try 'velmora --help' for more information.\n";

// Answers go to standard output with status 0, and usage errors to standard error with status 2,
// with the other stream left empty in both cases. Help appears in several rows because each can
// look for just one part of it. In the "-platform offscreen --bogus" row the Qt option must be
// accepted and only the unknown one refused. The two rows with escape sequences expect the
// argument echoed as visible "\x1b" text.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        Row{"Help", "velmora", {"--help"}, 0, "Usage: velmora [option]\n", ""},
        Row{"HelpShort", "velmora", {"-h"}, 0, "Usage: velmora [option]\n", ""},
        Row{"HelpNamesTheOptions", "velmora", {"--help"}, 0, "-h, --help", ""},
        Row{"HelpNamesVersionWithoutAShortForm",
            "velmora",
            {"--help"},
            0,
            "\n      --version ",
            ""},
        Row{"HelpNamesTheLibrarysSetting", "velmora", {"--help"}, 0, "D2XX_PORTS", ""},
        Row{"HelpNamesTheManPage", "velmora", {"--help"}, 0, "man velmora'", ""},
        Row{"HelpOfM314NamesItsLibrary", "velmora-m314", {"--help"}, 0, "Pellanox.DLL", ""},
        Row{"Version", "velmora", {"--version"}, 0, "velmora " VELMORA_VERSION "\n", ""},
        Row{"VersionHasNoShortForm",
            "velmora",
            {"-v"},
            2,
            "",
            "velmora: Unknown option 'v'.\n" + kHint},
        Row{"VersionOfM314",
            "velmora-m314",
            {"--version"},
            0,
            "velmora-m314 " VELMORA_VERSION "\n",
            ""},
        Row{"UnknownLongOption",
            "velmora",
            {"--bogus"},
            2,
            "",
            "velmora: Unknown option 'bogus'.\n" + kHint},
        Row{"UnknownShortOption", "velmora", {"-x"}, 2, "", "velmora: Unknown option 'x'.\n"},
        Row{"UnknownOptionAmongQtOptions",
            "velmora",
            {"-platform", "offscreen", "--bogus"},
            2,
            "",
            kHint},
        Row{"StrayArgument",
            "velmora",
            {"file.txt"},
            2,
            "",
            "velmora: unexpected argument 'file.txt'\n" + kHint},
        Row{"UnknownOptionThatWouldRetitleTheTerminal",
            "velmora",
            {"--\x1b]0;TITLE\x07"},
            2,
            "",
            "velmora: Unknown option '\\x1b]0;TITLE\\x07'.\n"},
        Row{"StrayArgumentThatWouldClearTheScreen",
            "velmora",
            {"\x1b[2J"},
            2,
            "",
            "unexpected argument '\\x1b[2J'"},
        Row{"QtOptionWithoutItsValue",
            "velmora",
            {"-platform"},
            2,
            "",
            "Missing value after '-platform'"}),
    test_support::RowName());

// Without a display the program says so in one line and ends with status 1; before it checked,
// Qt aborted with its plugin message.
struct DisplayRow {
    // Shared by the tests for displays that fail and for platforms that work; the latter leave
    // mentions empty and do not read it.
    const char* name;
    Strings arguments;
    Strings environment;
    std::string mentions;          ///< the display it tried, or what Qt said
    const char* onlyWithout = "";  ///< a path whose presence makes the row meaningless
};

class NoDisplay : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(NoDisplay, SaysWhichDisplayItTriedInOneLineAndEndsWithStatus1) {
    const DisplayRow& row = GetParam();
    // Most rows leave the path empty, which the first test catches. The framebuffer and graphics
    // device rows expect a failure that a machine with such a device might not produce, so they
    // are skipped there.
    if (*row.onlyWithout != '\0' && fs::exists(row.onlyWithout))
        GTEST_SKIP() << "this machine has " << row.onlyWithout;
    const program_test::Outcome outcome =
        runToEnd("velmora", row.arguments, with(kNoDisplay, row.environment));
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    const std::string& errors = outcome.standardError;
    EXPECT_FALSE(holdsControls(errors)) << errors;
    // The HugeDisplay row passes 100000 digits, so this bound can hold only if the value is
    // shortened in the message.
    EXPECT_LT(errors.size(), 4096u) << "long values are cut";
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(errors.rfind("velmora: ", 0), 0u) << errors;
    // The first newline must also be the last character, which rules out both a second line and a
    // missing line end. For empty text both sides would be npos and agree; the prefix check above
    // fails in that case.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    EXPECT_NE(errors.find("needs an X11 or Wayland session"), std::string::npos) << errors;
    EXPECT_NE(errors.find(row.mentions), std::string::npos) << errors;
    EXPECT_EQ(errors.find("reinstalling"), std::string::npos) << errors;
    EXPECT_EQ(outcome.standardOutput, "");
}

// Rows put this same value into the environment or the arguments and look for it in the message,
// so it is fetched once and shared.
const std::string kDead = program_test::deadX11Display();
// Serves as a runtime directory in which the named Wayland compositor has no socket, so that
// connecting fails whatever session the tests run in.
const std::string kEmptyRuntimeDir = fs::temp_directory_path().string();

// A Wayland connection as a launcher hands it down, by descriptor number in WAYLAND_SOCKET.
std::string handedDownWaylandSocket() {
    // No close-on-exec flag is set, so the descriptor can survive into a started program under the
    // same number, which is what the variable names. Neither end is closed here, so the connection
    // does not look hung up. If no pair can be made, the variable gets -1.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return "WAYLAND_SOCKET=-1";
    return "WAYLAND_SOCKET=" + std::to_string(ends[0]);
}

// The rows vary where the choice comes from and what the message has to name. With "-platform xcb"
// against QT_QPA_PLATFORM=offscreen, the complaint about DISPLAY shows that the command line won.
// When a Wayland and an X11 display are both dead, the Wayland name must appear. HugeDisplay looks
// for " bytes)", the end of the note that gives the full length of a shortened value.
INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplay,
    ::testing::Values(
        DisplayRow{"NothingSet", {}, {}, "DISPLAY is not set"},
        DisplayRow{"DeadX11Display", {}, {"DISPLAY=" + kDead}, "X display " + kDead},
        DisplayRow{"DeadX11DisplayOnTheCommandLine", {"-display", kDead}, {}, kDead},
        DisplayRow{"XcbChosenAndDead", {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + kDead}, kDead},
        DisplayRow{"XcbChosenOnTheCommandLine",
                   {"-platform", "xcb"},
                   {"QT_QPA_PLATFORM=offscreen"},
                   "DISPLAY is not set"},
        DisplayRow{"WaylandChosenWithNoCompositor",
                   {},
                   {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + kEmptyRuntimeDir,
                    "WAYLAND_DISPLAY=velmora-no-such-compositor"},
                   "velmora-no-such-compositor"},
        DisplayRow{"DeadWaylandDisplayNamed",
                   {},
                   {"XDG_RUNTIME_DIR=" + kEmptyRuntimeDir,
                    "WAYLAND_DISPLAY=velmora-no-such-compositor", "DISPLAY=" + kDead},
                   "velmora-no-such-compositor"},
        // Qt reads only "-display VALUE"; the program hands it on in that form.
        DisplayRow{"DeadX11DisplayInOneWord", {"-display=" + kDead}, {}, kDead},
        // Qt finds plugins by their name in any case.
        DisplayRow{"XcbInCapitals", {"-platform", "XCB"}, {}, "\"xcb\""},
        DisplayRow{"WaylandInCapitals", {"-platform", "Wayland"}, {}, "\"wayland\""},
        DisplayRow{"NoSuchPlatform",
                   {"-platform", "nosuch"},
                   {},
                   "Could not find the Qt platform plugin \"nosuch\""},
        DisplayRow{"EmptyPlatform", {"-platform", ""}, {}, "no Qt platform plugin"},
        DisplayRow{"PlatformListOfNothing", {"-platform", ";"}, {}, "no Qt platform plugin"},
        DisplayRow{"NoSuchPlatformFromTheEnvironment",
                   {},
                   {"QT_QPA_PLATFORM=nosuch"},
                   "platform nosuch (QT_QPA_PLATFORM)"},
        DisplayRow{"LinuxfbWithoutAFramebuffer",
                   {"-platform", "linuxfb"},
                   {},
                   "platform linuxfb",
                   "/dev/fb0"},
        DisplayRow{"EglfsWithoutAGraphicsDevice",
                   {"-platform", "eglfs"},
                   {},
                   "platform eglfs",
                   "/dev/dri"},
        // Qt chooses X11 here and leaves the connection alone.
        DisplayRow{
            "WaylandSocketHandedDownAlone", {}, {handedDownWaylandSocket()}, "DISPLAY is not set"},
        DisplayRow{"DisplayThatWouldRetitleTheTerminal",
                   {},
                   {"DISPLAY=\x1b]0;TITLE\x07"},
                   "\\x1b]0;TITLE\\x07"},
        DisplayRow{"HugeDisplay", {}, {"DISPLAY=:" + std::string(100'000, '9')}, " bytes)"}),
    test_support::RowName());

// Where a platform needs no display, or the command line chooses one, the window comes up: its
// first tick asks the test library for the receive queue. SIGTERM then ends it with status 0.
class ChosenPlatform : public ::testing::TestWithParam<DisplayRow> {};

// Starts the program for real instead of waiting for its end, because here success means that it
// keeps running until it is told to stop.
TEST_P(ChosenPlatform, IsHonoured) {
    const DisplayRow& row = GetParam();
    // The started program gets this path in VELMORA_TEST_D2XX_LOG, and the check at the end reads
    // the same path to see that a tick reached the library.
    const std::string log = program_test::scratchPath("calls");
    // LD_LIBRARY_PATH makes the loader search the test directory ahead of the system's default
    // ones, so the window opens the test library. The row's settings follow the bare names of
    // kNoDisplay, and these two entries come last.
    test_support::ChildProcess program(
        program_test::programPath("velmora"),
        with(with(kNoDisplay, row.environment),
             {std::string("LD_LIBRARY_PATH=") + VELMORA_TEST_D2XX_DIR,
              "VELMORA_TEST_D2XX_LOG=" + log}),
        row.arguments);
    program_test::expectATickThenAnEndOnSigterm(program, log);
}

// Several rows add a dead X11 display, so they pass only if the program does not insist on it:
// "xcb;offscreen" must move on to its second entry once the first fails.
// CommandLineBeatsTheEnvironment sets the environment to a platform that cannot start, so a window
// coming up proves that the argument was used. The one-word forms cover "=" after one dash and
// after two.
INSTANTIATE_TEST_SUITE_P(
    Platforms, ChosenPlatform,
    ::testing::Values(
        DisplayRow{"OffscreenFromTheEnvironment", {}, {"QT_QPA_PLATFORM=offscreen"}, ""},
        DisplayRow{"OffscreenWithADeadX11Display",
                   {},
                   {"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + kDead},
                   ""},
        DisplayRow{"OffscreenOnTheCommandLine", {"-platform", "offscreen"}, {}, ""},
        DisplayRow{"CommandLineBeatsTheEnvironment",
                   {"--platform", "offscreen"},
                   {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + kDead},
                   ""},
        DisplayRow{"AListFallingBackToOffscreen",
                   {},
                   {"QT_QPA_PLATFORM=xcb;offscreen", "DISPLAY=" + kDead},
                   ""},
        DisplayRow{"PlatformInOneWord", {"-platform=offscreen"}, {}, ""},
        DisplayRow{"DoubleDashPlatformInOneWord", {"--platform=offscreen"}, {}, ""}),
    test_support::RowName());

// --help and --version whose text cannot be written end with status 1 and say so, the way
// every other failed output does.
struct OutputRow {
    const char* name;
    const char* program;
    const char* option;
    // Shell syntax, handed on as it stands to the shell that starts the program.
    const char* redirection;
};

class UnwritableOutput : public ::testing::TestWithParam<OutputRow> {};

TEST_P(UnwritableOutput, EndsWithStatus1) {
    const OutputRow& row = GetParam();
    // Goes through a shell because a closed standard output, ">&-", is a state that the shell sets
    // up before the program starts.
    const program_test::Outcome outcome =
        program_test::runToEndFromShell(row.program, {row.option}, kNoDisplay, row.redirection);
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    // The message has to begin with the name of the program that was run, so the velmora-m314 rows
    // also check that it does not call itself velmora.
    EXPECT_NE(
        outcome.standardError.find(std::string(row.program) + ": cannot write to standard output"),
        std::string::npos)
        << outcome.standardError;
}

// The two redirections fail in different ways. /dev/full opens normally and refuses the data with
// "no space left", which buffered output may not notice until it is flushed; with ">&-" there is
// no descriptor 1 to write to at all. Both have to lead to the same message and status.
INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(OutputRow{"HelpToAFullDevice", "velmora", "--help", ">/dev/full"},
                      OutputRow{"HelpToAClosedOutput", "velmora", "--help", ">&-"},
                      OutputRow{"VersionToAFullDevice", "velmora", "--version", ">/dev/full"},
                      OutputRow{"VersionToAClosedOutput", "velmora", "--version", ">&-"},
                      OutputRow{"M314HelpToAFullDevice", "velmora-m314", "--help", ">/dev/full"},
                      OutputRow{"M314VersionToAClosedOutput", "velmora-m314", "--version", ">&-"}),
    test_support::RowName());

}  // namespace
