/*
 * Opens and closes ports on ptys and checks what the rest of the system can see of it. The tests
 * cover how a device number picks an entry from the port list, which status each kind of bad entry
 * gives, and how an open port shuts out a second open from this process, another process or
 * another user. Others look at the descriptor itself: its flags, its line settings and the number
 * it gets. Checks that need another user or closed standard streams run in a child process and
 * report through its exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "D2xxTestSupport.h"
#include "RowName.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty_test;
using namespace test_support;

const Bytes kPing = {'p', 'i', 'n', 'g'};

TEST(D2xxOpen, OpensTheListedDeviceByNumber) {
    PtyPair first;
    PtyPair second;
    ScopedPorts ports(first.slavePath() + ":" + second.slavePath());
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(1, &handle), FT_OK);
    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(handle, kPing, written), FT_OK);
    EXPECT_EQ(second.read(kPing.size()), kPing);
    // Looked at after the ping has arrived on the second pty, so bytes sent to the wrong line
    // would be here already and no waiting is needed.
    EXPECT_EQ(first.read(1, std::chrono::milliseconds(0)), Bytes{});
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The same device number is opened under two different lists. A list remembered from the first
// open would send the second ping to the wrong pty.
TEST(D2xxOpen, ReadsThePortsVariableAtEachOpen) {
    PtyPair first;
    PtyPair second;
    FT_HANDLE handle = nullptr;
    for (PtyPair* pty : {&first, &second}) {
        ScopedPorts ports(pty->slavePath());
        ASSERT_EQ(FT_Open(0, &handle), FT_OK);
        FT_DWORD written = 0;
        ASSERT_EQ(writeBytes(handle, kPing, written), FT_OK);
        EXPECT_EQ(pty->read(kPing.size()), kPing);
        ASSERT_EQ(FT_Close(handle), FT_OK);
    }
}

// `ports` may hold the placeholder PTY, since a pty's path is known only once the test has made
// one.
struct MissingCase {
    std::string name;
    int deviceNumber;
    std::string ports;
    FT_STATUS status;
};

class D2xxOpenFailure : public testing::TestWithParam<MissingCase> {};

TEST_P(D2xxOpenFailure, LeavesHandleAlone) {
    const MissingCase& c = GetParam();
    PtyPair pty;
    std::string ports = c.ports;
    // Only the first PTY is replaced: "PTY::PTY" becomes "/dev/pts/3::PTY". That is enough for the
    // row that uses it, which asks for the empty entry 1.
    if (const auto at = ports.find("PTY"); at != std::string::npos) {
        ports.replace(at, 3, pty.slavePath());
    }
    ScopedPorts scoped(ports);
    // An arbitrary non-null value, so that a failed open which stored anything, even null, would
    // be noticed.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1234);
    EXPECT_EQ(FT_Open(c.deviceNumber, &handle), c.status);
    EXPECT_EQ(handle, reinterpret_cast<FT_HANDLE>(0x1234));
}

// The rows draw the line between the two statuses: an entry that is absent, empty or names no
// existing path is not found, while a path that exists but is no tty is not opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, D2xxOpenFailure,
    testing::Values(MissingCase{"Negative", -1, "PTY", FT_DEVICE_NOT_FOUND},
                    MissingCase{"PastTheEnd", 1, "PTY", FT_DEVICE_NOT_FOUND},
                    MissingCase{"FarPastTheEnd", 1 << 30, "PTY", FT_DEVICE_NOT_FOUND},
                    MissingCase{"EmptyList", 0, "", FT_DEVICE_NOT_FOUND},
                    MissingCase{"GapInList", 1, "PTY::PTY", FT_DEVICE_NOT_FOUND},
                    MissingCase{"NoSuchPath", 0, "/nonexistent/ttyUSB0", FT_DEVICE_NOT_FOUND},
                    MissingCase{"NotATty", 0, "/dev/null", FT_DEVICE_NOT_OPENED},
                    MissingCase{"Directory", 0, "/", FT_DEVICE_NOT_OPENED}),
    test_support::RowName());

TEST(D2xxOpen, NullHandlePointerIsInvalidParameter) {
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    EXPECT_EQ(FT_Open(0, nullptr), FT_INVALID_PARAMETER);
}

class D2xxExclusive : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Open(0, &m_handle), FT_OK); }
    // A test may already have closed the handle; this second close is then refused with
    // FT_INVALID_HANDLE, and the result is ignored.
    void TearDown() override { FT_Close(m_handle); }

    // Must stay ahead of m_ports, which is initialised from its path; members are built in
    // declaration order.
    PtyPair m_pty;
    ScopedPorts m_ports{m_pty.slavePath()};
    FT_HANDLE m_handle = nullptr;
};

TEST_F(D2xxExclusive, SecondOpenFailsUntilFirstIsClosed) {
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);

    ASSERT_EQ(FT_Close(m_handle), FT_OK);
    ASSERT_EQ(FT_Open(0, &second), FT_OK);
    EXPECT_NE(second, m_handle) << "handles are never reused";
    // Hands the new handle to the fixture, so that TearDown closes it.
    m_handle = second;

    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(m_handle, kPing, written), FT_OK);
    EXPECT_EQ(m_pty.read(kPing.size()), kPing);
}

TEST_F(D2xxExclusive, OtherProcessCannotOpen) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FT_HANDLE handle = nullptr;
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // program. The FT_STATUS travels as the exit code, which has room for 8 bits.
        _exit(static_cast<int>(FT_Open(0, &handle)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<FT_STATUS>(WEXITSTATUS(status)), FT_DEVICE_NOT_OPENED);
}

// Root passes TIOCEXCL, so the flag itself is checked where the open would have failed.
TEST_F(D2xxExclusive, TtyIsExclusiveWhileOpenAndFreeAfterClose) {
    const int held = open(m_pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) {
        EXPECT_EQ(errno, EBUSY);
    } else {
        int exclusive = 0;
        EXPECT_EQ(ioctl(held, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        // flock belongs to the open file description, so this separate open conflicts with the
        // library's lock even though both are in one process.
        EXPECT_NE(flock(held, LOCK_EX | LOCK_NB), 0) << "the tty must be locked";
        close(held);
    }

    ASSERT_EQ(FT_Close(m_handle), FT_OK);
    const int after = open(m_pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(after, 0) << "closing must release the tty at once";
    // Starts at 1, so the 0 expected below has to come from the kernel.
    int exclusive = 1;
    EXPECT_EQ(ioctl(after, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0);
    close(after);
}

// Another program holds the port with TIOCEXCL alone, taking no lock. The kernel lets root
// open it anyway, so the library asks for the flag itself, and must not clear it.
struct HeldCase {
    std::string name;
    RunAs who;
};

class D2xxHeldExclusively : public testing::TestWithParam<HeldCase> {};

TEST_P(D2xxHeldExclusively, OpenFailsAndLeavesTheHoldersFlag) {
    if (GetParam().who == RunAs::Nobody && !canDropPrivileges()) {
        GTEST_SKIP() << "this process runs as a user already; the other row covers it";
    }
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    if (GetParam().who == RunAs::Nobody) {
        // Nobody must own the pty, or the open would fail on its permissions and never get as far
        // as the exclusive flag.
        ASSERT_EQ(chown(pty.slavePath().c_str(), kNobody, kNobody), 0);
    }
    const int holder = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);

    // Stands for an open that succeeded. FT_OK is 0, which a child could also return for other
    // reasons, so success gets a number of its own.
    constexpr int kOpened = 100;
    const int status = runInChild(GetParam().who, [] {
        FT_HANDLE handle = nullptr;
        const FT_STATUS opened = FT_Open(0, &handle);
        if (opened != FT_OK) return static_cast<int>(opened);
        FT_Close(handle);
        return kOpened;
    });
    ASSERT_NE(status, 77) << "could not become nobody";
    EXPECT_EQ(status, static_cast<int>(FT_DEVICE_NOT_OPENED));
    int exclusive = 0;
    // Asked through the holder's own descriptor, which has been open since before the flag was
    // set.
    ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the holder's exclusive flag was cleared";
    close(holder);
}

INSTANTIATE_TEST_SUITE_P(Users, D2xxHeldExclusively,
                         testing::Values(HeldCase{"ThisUser", RunAs::Self},
                                         HeldCase{"Nobody", RunAs::Nobody}),
                         test_support::RowName());

// The cleared bits are those that would change or hold back bytes: line editing, echo, signal
// characters, software flow control, CR to NL translation, stripping to 7 bits and output
// processing. CLOCAL ignores the modem lines, and CREAD turns the receiver on.
TEST_F(D2xxExclusive, DescriptorIsRawNonBlockingAndClosedOnExec) {
    const int fd = descriptorOf(m_handle);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
}

// With a standard stream closed, neither the tty nor any other descriptor the open makes (the
// handle's epoll set) may take its number: whatever the program then wrote to that stream would
// go down the serial line, or be lost.
TEST(D2xxOpen, NeverTakesTheDescriptorOfAClosedStandardStream) {
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    // Runs in a child because it closes its own standard streams. The exit code names the step
    // that failed: 1 the tty took a standard number, 2 the open failed, 3 the status query failed,
    // 4 a closed stream's number is in use again.
    const int status = runInChild(RunAs::Self, [] {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        FT_HANDLE handle = nullptr;
        if (FT_Open(0, &handle) != FT_OK) return 2;
        if (descriptorOf(handle) <= STDERR_FILENO) return 1;
        FT_DWORD queued = 0;
        if (FT_GetQueueStatus(handle, &queued) != FT_OK) return 3;
        // Checked after the status query as well as the open, so a descriptor made by either call
        // is caught. F_GETFD succeeds only on a number that is in use.
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) {
            if (fcntl(stream, F_GETFD) >= 0) return 4;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// Each round frees the descriptor before the next open, so its number may well come back; the
// handle must still be new each time, and must differ from that number.
TEST(D2xxOpen, HandlesAreNeverReusedNorDescriptors) {
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    std::set<FT_HANDLE> seen;
    for (int i = 0; i < 5; ++i) {
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(FT_Open(0, &handle), FT_OK);
        EXPECT_NE(handle, nullptr);
        EXPECT_NE(reinterpret_cast<std::uintptr_t>(handle),
                  static_cast<std::uintptr_t>(descriptorOf(handle)));
        EXPECT_TRUE(seen.insert(handle).second);
        ASSERT_EQ(FT_Close(handle), FT_OK);
    }
}

}  // namespace
