// A busy port's holders are named without touching other processes' files: with a FUSE file
// system that has stopped answering and a bystander keeping a file on it open, velmora-ports
// still names the program that holds the tty, at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Keeper.h"
#include "PtyPair.h"
#include "ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using test_support::Keeper;
using test_support::PtyPair;
using test_support::ScratchDir;

// How long a velmora-ports that is stuck may take before the test gives up on it; one that
// works needs milliseconds.
constexpr int kStuckAfterMs = 20000;

void readByte(int fd, char& byte) {
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// The stall, while the object lives: declared after the processes that keep files on the
// mount, it ends before they close them (a close waits on the file system too).
class Stall {
public:
    explicit Stall(fs::path flag) : m_flag(std::move(flag)) { std::ofstream(m_flag) << "stall\n"; }
    ~Stall() {
        std::error_code ignored;
        fs::remove(m_flag, ignored);
    }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

private:
    fs::path m_flag;
};

void run(const std::vector<const char*>& argv) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

class StalledMount : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting the file system needs root";
        if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
        fs::create_directory(m_mount);
        int ready[2];
        ASSERT_EQ(pipe2(ready, 0), 0);
        m_fs = fork();
        if (m_fs == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execl(VELMORA_STALLING_FS_FILE, VELMORA_STALLING_FS_FILE, m_mount.c_str(),
                  m_flag.c_str(), fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char marker = 0;
        readByte(ready[0], marker);
        close(ready[0]);
        if (marker != 'y') {
            waitpid(m_fs, nullptr, 0);
            m_fs = -1;
            GTEST_SKIP() << "cannot mount a FUSE file system here";
        }
        m_mounted = true;
    }

    // Every way out: the flag goes first, so nothing waits on the file system any more.
    void TearDown() override {
        std::error_code ignored;
        fs::remove(m_flag, ignored);
        if (m_tool > 0) {
            kill(m_tool, SIGKILL);
            waitpid(m_tool, nullptr, 0);
        }
        if (m_mounted) {
            run({"fusermount3", "-u", "-z", m_mount.c_str(), nullptr});
            run({"umount", "-l", m_mount.c_str(), nullptr});
        }
        if (m_fs > 0) {
            kill(m_fs, SIGKILL);
            waitpid(m_fs, nullptr, 0);
        }
    }

    // Runs velmora-ports on `ports`: its standard output, and whether it ended in time.
    bool runTool(const std::string& ports, std::string& out) {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0) return false;
        m_tool = fork();
        if (m_tool == 0) {
            dup2(pipe[1], STDOUT_FILENO);
            setenv("D2XX_PORTS", ports.c_str(), 1);
            execl(VELMORA_PORTS_FILE, VELMORA_PORTS_FILE, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe[1]);
        bool ended = false;
        for (;;) {
            pollfd wait = {pipe[0], POLLIN, 0};
            const int n = poll(&wait, 1, kStuckAfterMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            char buffer[4096];
            const ssize_t got = read(pipe[0], buffer, sizeof buffer);
            if (got <= 0) {
                ended = got == 0;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipe[0]);
        if (ended) {
            waitpid(m_tool, nullptr, 0);
            m_tool = -1;
        }
        return ended;
    }

    ScratchDir m_dir;
    fs::path m_mount = m_dir.path() / "mnt";
    fs::path m_flag = m_dir.path() / "stall";
    pid_t m_fs = -1;
    pid_t m_tool = -1;
    bool m_mounted = false;
};

TEST_F(StalledMount, HoldersOfABusyPortAreNamedWithoutWaitingOnIt) {
    const PtyPair pty;
    const std::string file = (m_mount / "file").string();
    Keeper bystander("bystander", [&] { return open(file.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(bystander.held());
    Keeper holder("holder", [&] {
        const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    ASSERT_TRUE(holder.held());
    const Stall stall(m_flag);

    std::string out;
    const bool ended = runTool(pty.slavePath(), out);
    EXPECT_TRUE(ended) << "velmora-ports waited on the stalled file system";
    EXPECT_NE(out.find(pty.slavePath() + " is busy: held by process " +
                       std::to_string(holder.pid()) + " (holder)"),
              std::string::npos)
        << out;
}

}  // namespace
