/*
 * Manages a pty master together with the symlink that leads to its slave. Plugging prepares a new
 * pty completely, publishes its slave path and only then replaces the old master, so a failure on
 * the way leaves the previous connection in place. Unplugging undoes both, and the destructor
 * relies on it. The stored slave path ties the steps together: it tells whether the link is still
 * this object's own and where to flush unread bytes.
 */
#include "PtyLine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace instrument_sim {
namespace {

// Takes the reason from errno, so it must be called before anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns a descriptor while later steps may still throw; release() hands it on and leaves -1, which
// the destructor skips.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard() {
        if (m_fd >= 0) close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// readlink() cuts a long target without an error, so a result that fills the buffer may be
// incomplete and is read again at double the size. Failure gives an empty string.
std::string linkTarget(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::string folderOf(const std::string& linkPath) {
    const std::string folder = std::filesystem::path(linkPath).parent_path().string();
    // A bare name such as "instrument" has no parent path and means the current folder.
    return folder.empty() ? std::string(".") : folder;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

/// Creates `folder` and the folders above it that are missing, like mkdir -p; names the
/// first one that cannot be made.
void makeFolder(const std::string& folder) {
    if (isFolder(folder)) return;
    std::filesystem::path prefix;
    // For "/a/b" the prefix grows through "/", "/a" and "/a/b", so each parent exists before its
    // child is made.
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        prefix /= part;
        const std::string path = prefix.string();
        if (isFolder(path)) continue;
        if (mkdir(path.c_str(), 0777) == 0) continue;
        if (errno != EEXIST) fail("cannot create the folder " + path + " for the link");
        // Something other than a folder is there (or a folder appeared meanwhile).
        if (isFolder(path)) continue;
        if (path == folder) fail("cannot create the folder " + folder + " for the link");
        // EEXIST would be a misleading reason here: the obstacle is a parent that is not a folder.
        errno = ENOTDIR;
        fail("cannot create the folder " + folder + " for the link, " + path + " is not a folder");
    }
}

}  // namespace

PtyLine::PtyLine(std::string linkPath) : m_linkPath(std::move(linkPath)) {}

PtyLine::~PtyLine() {
    unplug();
}

const std::string& PtyLine::plug() {
    FdGuard master(posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0) fail("posix_openpt");
    if (grantpt(master.get()) != 0) fail("grantpt");
    if (unlockpt(master.get()) != 0) fail("unlockpt");
    const int flags = fcntl(master.get(), F_GETFL);
    if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) fail("O_NONBLOCK");
    if (fcntl(master.get(), F_SETFD, FD_CLOEXEC) != 0) fail("FD_CLOEXEC");

    // The bytes must pass unchanged both ways until the terminal side sets its own mode.
    termios attributes{};
    if (tcgetattr(master.get(), &attributes) != 0) fail("tcgetattr on the pty");
    cfmakeraw(&attributes);
    if (tcsetattr(master.get(), TCSANOW, &attributes) != 0) fail("tcsetattr on the pty");

    char name[128];
    if (ptsname_r(master.get(), name, sizeof name) != 0) fail("ptsname_r");
    std::string slavePath = name;

    // May throw. Until it returns, the guard owns the new master and the members still describe
    // the old pty. The old master is closed afterwards, so the link has already left its slave by
    // then.
    publish(slavePath);
    if (m_master >= 0) close(m_master);
    m_master = master.release();
    m_slavePath = std::move(slavePath);
    return m_slavePath;
}

void PtyLine::unplug() {
    if (m_master < 0) return;
    // Must come before the close and the clear: it needs m_slavePath, and once the master is
    // closed another pty could take the same slave path.
    removeLinkIfOurs();
    close(m_master);
    m_master = -1;
    m_slavePath.clear();
}

void PtyLine::discardUnread() {
    if (m_master < 0) return;
    // Only the slave's own flush reaches its line discipline's buffer as well.
    const int slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return;
    // Seen from the slave, bytes written by the master are input, hence TCIFLUSH.
    tcflush(slave, TCIFLUSH);
    close(slave);
}

void PtyLine::publish(const std::string& slavePath) {
    struct stat existing {};
    // lstat() looks at the link itself, so a dangling symlink can be replaced. A path that does
    // not exist passes too.
    if (lstat(m_linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        fail("refusing to replace " + m_linkPath + ", which is not a symlink");
    }
    const std::string folder = folderOf(m_linkPath);
    makeFolder(folder);
    // A short name of its own beside the link, not the link's name with a suffix, which a link
    // name near NAME_MAX would push past it.
    const std::string temp = folder + "/.velmora-instrument-" + std::to_string(getpid()) + "-" +
                             std::to_string(m_tempCounter++);
    // Clears a leftover of the same name, on which symlink() would fail.
    unlink(temp.c_str());
    if (symlink(slavePath.c_str(), temp.c_str()) != 0) {
        fail("cannot make the link " + m_linkPath + " in the folder " + folder);
    }
    // Rename replaces an old link in one step, so the path is never briefly missing. The temporary
    // name is in the same folder because rename cannot cross file systems.
    if (rename(temp.c_str(), m_linkPath.c_str()) != 0) {
        // The cleanup may overwrite errno, which fail() still needs.
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
        fail("cannot put the link " + m_linkPath + " in place");
    }
}

void PtyLine::removeLinkIfOurs() {
    // If another process has pointed the link elsewhere since, the targets differ and its link
    // stays.
    if (!m_slavePath.empty() && linkTarget(m_linkPath) == m_slavePath) {
        unlink(m_linkPath.c_str());
    }
}

}  // namespace instrument_sim
