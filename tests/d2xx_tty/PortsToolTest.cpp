// Runs the built velmora-ports as a user would, with D2XX_PORTS naming pseudo-terminals and
// scratch paths, and checks what it prints and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "RowName.h"
#include "ScratchDir.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace test_support;
using Columns = std::vector<std::string>;

// What one run of the tool left behind. A status of -1 means that the pipes could not be made or
// that the child did not exit normally; an exit status lies between 0 and 255, so no case can
// match it by accident.
struct Result {
    int status = -1;
    std::string out, err;
};

// Does a single read and appends what came. End of file and a failed read both append nothing, and
// runTool takes that unchanged size as the end of the stream.
void drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// Where the tool's standard output goes: a pipe the test reads, /dev/full, or nowhere (closed).
enum class Output { Pipe, Full, Closed };

// Runs the tool with `args` and D2XX_PORTS set to `ports` (unset when there is none), in a
// session of its own, so without a controlling terminal.
Result runTool(const std::vector<std::string>& args, const std::optional<std::string>& ports,
               Output output = Output::Pipe) {
    // Both ends are close-on-exec, so the tool keeps only the copies that dup2 makes on
    // descriptors 1 and 2, which do not inherit the flag.
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // The /dev/tty case depends on this call. It works in a freshly forked child, which is
        // never a process group leader.
        setsid();
        dup2(out[1], STDOUT_FILENO);
        // Every write to /dev/full fails for lack of space. If it cannot be put in place the child
        // ends with 126, a status no case expects, so a broken setup does not pass for a result of
        // the tool.
        if (output == Output::Full) {
            const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
        } else if (output == Output::Closed) {
            close(STDOUT_FILENO);
        }
        dup2(err[1], STDERR_FILENO);
        // Runs in the child, so the test program's own environment stays as it was. The unset
        // branch matters too: a D2XX_PORTS inherited from the user's shell would otherwise reach
        // the tool.
        if (ports) {
            setenv("D2XX_PORTS", ports->c_str(), 1);
        } else {
            unsetenv("D2XX_PORTS");
        }
        // execv wants pointers to non-const characters and a null pointer at the end. The pointers
        // lead into `args`, which outlives the call.
        std::vector<char*> argv = {const_cast<char*>(VELMORA_PORTS_FILE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(VELMORA_PORTS_FILE, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test program, which exit would run and flush a second time.
        _exit(127);
    }
    // The parent has to give up its write ends: while one stays open the pipe never reports end of
    // file, and the loop below would wait forever.
    close(out[1]);
    close(err[1]);
    Result result;
    // Both streams are watched together. Reading one to its end before the other could hang, with
    // the tool blocked on a full pipe that nobody empties.
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[] = {&result.out, &result.err};
    // Counts the streams that have not ended yet.
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // poll passes over a negative descriptor, which is how an ended stream is left out. A
            // stream without events is skipped because reading it would block; any event counts,
            // since a hang-up is reported even though only POLLIN was asked for.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const std::size_t before = into[i]->size();
            drain(fds[i].fd, *into[i]);
            if (into[i]->size() == before) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Comes after the streams are read out, so the child cannot be stuck writing while it is
    // waited for.
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The table the tool prints, each line cut into its columns (two spaces or more apart).
std::vector<Columns> table(const std::string& text) {
    std::vector<Columns> rows;
    // Two spaces at least, so that single spaces inside a column, as in "USB ID" or a sentence
    // about a state, do not cut it.
    const std::regex gap("  +");
    std::size_t start = 0;
    // Only text closed by a newline becomes a row; an unfinished last line is left out and so
    // shows up as a missing row in the comparison.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // The -1 selects the pieces between the gaps: "0*  /dev/pts/3  -" gives "0*", "/dev/pts/3"
        // and "-". A line without a gap gives one column.
        rows.push_back({std::sregex_token_iterator(line.begin(), line.end(), gap, -1), {}});
    }
    return rows;
}

const Columns kHeading = {"DEVICE", "TTY", "USB ID", "SERIAL", "DRIVER", "DESCRIPTION", "STATE"};

// The four columns from USB ID to DESCRIPTION are "-" in every row expected here, since none of
// the paths listed belongs to a USB adapter.
Columns row(const std::string& device, const std::string& tty, const std::string& state) {
    return {device, tty, "-", "-", "-", "-", state};
}

// The line under the table about device 0, the one the programs open.
Columns deviceZero(bool usable) {
    // A single column, because the sentence has no run of two spaces for table() to cut at.
    return {std::string("* device 0, the one velmora and velmora-m314 open, is ") +
            (usable ? "usable" : "not usable")};
}

// One command line and what it must give. Empty `rows` means that `out` is compared as plain text.
// In `ports`, nullopt leaves D2XX_PORTS unset while "" sets it to nothing, which is a case of its
// own.
struct ToolCase {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> ports;  // {PTY}, {DIR}, {SELF}, {COMM} are filled in
    int status;
    std::vector<Columns> rows;  // the table on standard output
    std::string out;            // or the text, when there is no table
    std::string err;
};

const std::string kHint = "Try 'velmora-ports --help' for more information.\n";

// Status 2 goes with a wrong command line, 1 with a device 0 that is missing or not usable, 0 with
// the rest. Entries are numbered by position, empty ones included: "{DIR}/ttyGone::{DIR}:{PTY}"
// makes devices 0 to 3, and device 1 is the gap between the two colons.
const std::vector<ToolCase>& toolCases() {
    // The literals with \x9b and \xae are split in two because a hex escape swallows every hex
    // digit after it; "\x9b31mb" in one piece would read on into "31".
    static const std::vector<ToolCase> cases = {
        {"Version", {"--version"}, std::nullopt, 0, {}, "velmora-ports " VELMORA_VERSION "\n", ""},
        {"UnknownLongOption",
         {"--colour"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: unknown option '--colour'\n" + kHint},
        // --version has no short form, in every program of the project.
        {"VersionHasNoShortForm",
         {"-V"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: unknown option '-V'\n" + kHint},
        {"UnknownShortOption",
         {"-x"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: unknown option '-x'\n" + kHint},
        {"UnexpectedArgument",
         {"/dev/ttyUSB0"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: unexpected argument '/dev/ttyUSB0'\n" + kHint},
        {"EmptyListIsNoDevices",
         {},
         "",
         1,
         {},
         "No devices: no such device: D2XX_PORTS is set but empty\n",
         ""},
        {"HelpTakesNoValue",
         {"--help=1"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: option '--help' takes no value\n" + kHint},
        {"AbbreviatedVersionTakesNoValue",
         {"--vers=2"},
         std::nullopt,
         2,
         {},
         "",
         "velmora-ports: option '--version' takes no value\n" + kHint},
        {"OneUsablePty",
         {},
         "{PTY}",
         0,
         {kHeading, row("0*", "{PTY}", "usable"), deviceZero(true)},
         "",
         ""},
        // The programs open device 0 only: another usable device does not make the status 0.
        {"UsableAmongBrokenEntries",
         {},
         "{DIR}/ttyGone::{DIR}:{PTY}",
         1,
         {kHeading,
          row("0*", "{DIR}/ttyGone",
              "not usable: the D2XX_PORTS entry {DIR}/ttyGone does not exist"),
          row("1", "-", "not usable: no such device: D2XX_PORTS leaves this entry empty"),
          row("2", "{DIR}", "not usable: {DIR} is not a tty (a directory)"),
          row("3", "{PTY}", "usable"), deviceZero(false)},
         "",
         ""},
        {"DeviceZeroUsableOthersNot",
         {},
         "{PTY}:{DIR}/ttyGone",
         0,
         {kHeading, row("0*", "{PTY}", "usable"),
          row("1", "{DIR}/ttyGone",
              "not usable: the D2XX_PORTS entry {DIR}/ttyGone does not exist"),
          deviceZero(true)},
         "",
         ""},
        {"NothingUsable",
         {},
         "{DIR}/file",
         1,
         {kHeading, row("0*", "{DIR}/file", "not usable: {DIR}/file is not a tty (a regular file)"),
          deviceZero(false)},
         "",
         ""},
        {"HeldByAnotherProgram",
         {},
         "{HELD}",
         1,
         {kHeading,
          row("0*", "{HELD}", "not usable: {HELD} is busy: held by process {SELF} ({COMM})"),
          deviceZero(false)},
         "",
         ""},
        {"TrailingSlashOnAFile",
         {},
         "{DIR}/file/",
         1,
         {kHeading,
          row("0*", "{DIR}/file/",
              "not usable: {DIR}/file/ is not a tty ({DIR}/file is a regular file, not a "
              "folder)"),
          deviceZero(false)},
         "",
         ""},
        {"ControllingTerminalAliasWithoutOne",
         {},
         "/dev/tty",
         1,
         {kHeading,
          row("0*", "/dev/tty",
              "not usable: cannot open /dev/tty: no controlling terminal (it stands for the "
              "controlling terminal of the program that opens it, and this one has none)"),
          deviceZero(false)},
         "",
         ""},
        {"DeviceThatIsNoTty",
         {},
         "/dev/random",
         1,
         {kHeading,
          row("0*", "/dev/random",
              "not usable: /dev/random is not a tty (a character device of another kind)"),
          deviceZero(false)},
         "",
         ""},
        {"PtyMultiplexer",
         {},
         "/dev/ptmx",
         1,
         {kHeading,
          row("0*", "/dev/ptmx",
              "not usable: /dev/ptmx is not a tty (it is the pty multiplexer: each open makes a "
              "new pty with nobody on the other side)"),
          deviceZero(false)},
         "",
         ""},
        {"EightBitControlSequenceIntroducer",
         {},
         "{DIR}/a\x9b"
         "31mb",
         1,
         {kHeading,
          row("0*", "{DIR}/a\\x9b31mb",
              "not usable: the D2XX_PORTS entry {DIR}/a\\x9b31mb does not exist"),
          deviceZero(false)},
         "",
         ""},
        {"RightToLeftOverride",
         {},
         "{DIR}/a\xe2\x80\xae"
         "b",
         1,
         {kHeading,
          row("0*", "{DIR}/a\\xe2\\x80\\xaeb",
              "not usable: the D2XX_PORTS entry {DIR}/a\\xe2\\x80\\xaeb does not exist"),
          deviceZero(false)},
         "",
         ""},
    };
    return cases;
}

// Offers one free pty, one pty locked by this test process, and a folder holding a regular file.
// Their names are known only at run time, so the cases use placeholders that expand() fills in.
class PortsTool : public testing::TestWithParam<ToolCase> {
protected:
    // Replaces every occurrence of each placeholder: "{HELD} is busy: held by process {SELF}" may
    // become "/dev/pts/5 is busy: held by process 4321". The search resumes at the start of the
    // inserted text, so a value must not contain its own placeholder or the loop would not end.
    std::string expand(std::string text) const {
        const std::pair<std::string, std::string> names[] = {{"{PTY}", m_pty.slavePath()},
                                                             {"{HELD}", m_held.slavePath()},
                                                             {"{DIR}", m_dir.path().string()},
                                                             {"{SELF}", std::to_string(getpid())},
                                                             {"{COMM}", m_comm}};
        for (const auto& [from, to] : names) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
                text.replace(at, from.size(), to);
        }
        return text;
    }

    void SetUp() override {
        std::ofstream(m_dir.path() / "file") << "not a tty\n";
        // Reads the process name as the kernel keeps it, up to the first white space, which drops
        // the newline. The tool is expected to print the same name for the holder.
        std::ifstream("/proc/self/comm") >> m_comm;
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_CLOEXEC keeps
        // the descriptor out of the tool, which would otherwise hold the port it is asked about.
        m_holder = open(m_held.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_holder, 0);
        // The lock lasts until TearDown closes the descriptor. LOCK_NB makes a lock that is
        // already taken fail the test instead of stalling it.
        ASSERT_EQ(flock(m_holder, LOCK_EX | LOCK_NB), 0);
    }
    void TearDown() override { close(m_holder); }

    PtyPair m_pty, m_held;
    ScratchDir m_dir;
    std::string m_comm;
    // Stays -1 if SetUp stops before the open; googletest still calls TearDown then, and close
    // merely returns an error.
    int m_holder = -1;
};

TEST_P(PortsTool, PrintsTheListAndExitsWithItsStatus) {
    const ToolCase& c = GetParam();
    std::optional<std::string> ports = c.ports;
    if (ports) ports = expand(*ports);
    const Result result = runTool(c.args, ports);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, expand(c.err));
    // Plain text must match to the byte. A table is compared by columns instead, because its
    // padding may vary with the length of the pty and folder names.
    if (c.rows.empty()) {
        EXPECT_EQ(result.out, expand(c.out));
        return;
    }
    std::vector<Columns> expected = c.rows;
    for (Columns& columns : expected) {
        for (std::string& column : columns) column = expand(column);
    }
    EXPECT_EQ(table(result.out), expected) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PortsTool, testing::ValuesIn(toolCases()), test_support::RowName());

struct WriteFailureCase {
    std::string name;
    std::vector<std::string> args;
    Output output;
};

class PortsToolOutput : public testing::TestWithParam<WriteFailureCase> {};

// The pty makes device 0 usable, so in the list cases the status 1 can only come from the failed
// write and not from the state of the devices.
TEST_P(PortsToolOutput, FailsWhenStandardOutputTakesNothing) {
    const PtyPair pty;
    const Result result = runTool(GetParam().args, pty.slavePath(), GetParam().output);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velmora-ports: cannot write to standard output\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PortsToolOutput,
    testing::Values(WriteFailureCase{"HelpToFull", {"--help"}, Output::Full},
                    WriteFailureCase{"HelpToClosed", {"--help"}, Output::Closed},
                    WriteFailureCase{"VersionToFull", {"--version"}, Output::Full},
                    WriteFailureCase{"VersionToClosed", {"--version"}, Output::Closed},
                    WriteFailureCase{"ListToFull", {}, Output::Full},
                    WriteFailureCase{"ListToClosed", {}, Output::Closed}),
    test_support::RowName());

TEST(PortsToolHelp, TellsUsageAndIsTheSameForTheShortForm) {
    const Result result = runTool({"--help"}, std::nullopt);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(result.out.rfind("Usage: velmora-ports [OPTION]\n", 0), 0u) << result.out;
    EXPECT_EQ(runTool({"-h"}, std::nullopt).out, result.out);
}

struct HelpPartCase {
    std::string name;
    std::string part;
};

class PortsToolHelpNames : public testing::TestWithParam<HelpPartCase> {};

TEST_P(PortsToolHelpNames, PartOfTheHelpText) {
    const Result result = runTool({"--help"}, std::nullopt);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(GetParam().part), std::string::npos) << result.out;
}

// The leading newline ties an option to the start of its line and the trailing space ends its
// name. The six spaces before --version are the two of the indent plus the four that "-h, " takes
// up.
INSTANTIATE_TEST_SUITE_P(Parts, PortsToolHelpNames,
                         testing::Values(HelpPartCase{"TheListVariable", "D2XX_PORTS"},
                                         HelpPartCase{"HelpWithItsShortForm", "\n  -h, --help "},
                                         // The option column starts where a short form would stand.
                                         HelpPartCase{"VersionWithoutAShortForm",
                                                      "\n      --version "},
                                         HelpPartCase{"TheManPage", "velmora-ports(1)"},
                                         HelpPartCase{"TheExitStatus", "Exit status"}),
                         test_support::RowName());

}  // namespace
