/*
 * Checks the one-line reason told for a tty that cannot be opened, against small made-up systems.
 * Each table row alters a Scene made of a fake sysfs tree, a scratch folder, a pty and, in some
 * rows, a second process holding that pty. probeAs then lists the devices and probes one of them
 * in a child process running as the row's user, and the child sends the kind and the text back
 * over a pipe. Placeholders in the expected text are filled in after the set-up, because the
 * holder's process id is not known before. Separate tests cover a free tty staying unchanged, a
 * very long list of empty entries, and the escaping of control characters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "D2xxTestSupport.h"
#include "DeviceList.h"
#include "OpenReason.h"
#include "ReasonReporter.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SysfsTree.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

namespace fs = std::filesystem;
using namespace d2xx_tty;
using namespace d2xx_tty_test;
using namespace test_support;

// Searching resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Another program that has the tty open, locked (as this library takes it) or with only the
// exclusive flag set, until the test ends.
class Holder {
public:
    // The two holds stop a second program at different points: flock is advisory, so an open still
    // succeeds and only the second lock fails, while TIOCEXCL makes the open itself fail with
    // EBUSY for an ordinary user.
    enum class Hold { Lock, ExclusiveFlag };

    // Forks the holding process and returns once it has reported over `ready`, so the hold is
    // already in place when the caller goes on. If a pipe or the fork fails, held() stays false;
    // callers check it before relying on the hold.
    Holder(const std::string& path, Hold hold) {
        int ready[2];
        int release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            // The child must drop its own copy of the write end, or its read below would never see
            // the end of file that tells it to stop.
            close(release[1]);
            // The busy rows expect the text "held by process {HOLDER} (holder)", and this sets the
            // name shown there.
            prctl(PR_SET_NAME, "holder");
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool held = fd >= 0 && (hold == Hold::Lock ? flock(fd, LOCK_EX | LOCK_NB)
                                                             : ioctl(fd, TIOCEXCL)) == 0;
            const char marker = held ? 'y' : 'n';
            if (write(ready[1], &marker, 1) != 1) _exit(1);
            char ignored = 0;
            // Nothing is ever written to `release`. The read returns 0 when the parent closes its
            // end, which happens in the destructor or when the test program dies, so no holder is
            // left behind.
            while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            // The exclusive flag belongs to the tty and would outlive this process while the pty's
            // master is open. A lock needs no such step, as it goes when the descriptor is closed
            // at exit.
            if (hold == Hold::ExclusiveFlag) ioctl(fd, TIOCNXCL);
            _exit(0);
        }
        // With this copy still open, a child that died before writing its marker would leave the
        // read below waiting forever. Closed, the read returns 0, the marker stays 0 and m_held
        // becomes false.
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char marker = 0;
        while (read(ready[0], &marker, 1) < 0 && errno == EINTR) {
        }
        m_held = marker == 'y';
        close(ready[0]);
    }
    // The pipe is closed first because that is what lets the child exit; waiting first would block
    // forever. Reaping the child also means that the tty has been let go when the destructor
    // returns.
    ~Holder() {
        if (m_release >= 0) close(m_release);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool held() const { return m_held; }
    pid_t pid() const { return m_pid; }

private:
    // Both start at -1, so after a failed pipe2 the destructor neither closes nor waits for
    // anything.
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

// Everything a row may set up: a fake sysfs tree and group file, a pty, a scratch folder,
// another program holding the pty.
struct Scene {
    SysfsTree sysfs;
    ScratchDir dir;
    PtyPair pty;
    // Declared after `pty`, so it is destroyed before it: the holder gives up the tty while the
    // pty still exists.
    std::unique_ptr<Holder> holder;

    // Taken in the test process, not in the child that probes: it is the test process that keeps
    // the pty's master open, and the row about a leftover flag names it.
    std::string self = std::to_string(getpid());
    std::string command;

    // /proc is the real one, so that real holders of the pty can be found. The group, passwd and
    // udev paths lie in the scratch folder, where groupDialout and seatAdapter write them; rows
    // that call neither leave them unwritten.
    SystemFiles files() const {
        return {sysfs.root(), "/proc", dir.path() / "group", dir.path() / "passwd",
                dir.path() / "udev"};
    }
    // Used for both the port list and the expected line, so the two name the same paths. With the
    // pty at /dev/pts/5, "{PTY}::{PTY}" becomes "/dev/pts/5::/dev/pts/5", whose entry 1 is empty.
    // Without a holder, {HOLDER} is left as it stands.
    std::string expand(std::string text) const {
        replaceAll(text, "{PTY}", pty.slavePath());
        replaceAll(text, "{DIR}", dir.path().string());
        if (holder) replaceAll(text, "{HOLDER}", std::to_string(holder->pid()));
        replaceAll(text, "{SELF}", self);
        replaceAll(text, "{COMM}", command);
        return text;
    }
};

// One row of the table. `setUp` runs in the test process with its full rights, and `who` applies
// just to the probe afterwards. `ports` and `line` may contain the placeholders that Scene::expand
// fills in.
struct ReasonCase {
    std::string name;
    RunAs who;
    std::function<void(Scene&)> setUp;
    std::optional<std::string> ports;  // D2XX_PORTS; nothing for the sysfs search
    int deviceNumber;
    OpenReasonKind kind;
    std::string line;
};

void nothing(Scene&) {}

void fourKindsOfTty(Scene& scene) {
    // Added out of order on purpose of the row's text: the expected line sorts them and folds the
    // five into "ttyS0 to ttyS4".
    for (const char* name : {"ttyS3", "ttyS0", "ttyS4", "ttyS1", "ttyS2"})
        scene.sysfs.addTty(name, "serial8250");
    scene.sysfs.addTty("ttyACM0", "cdc_acm");
    scene.sysfs.addTty("ttyUSB0", "");
    // The expected line does not mention tty0: virtual consoles are not counted among the ttys
    // looked at.
    scene.sysfs.addVirtualTty("tty0");
}

void twoAdapters(Scene& scene) {
    // The higher number is added first, while the expected line names ttyUSB0 before ttyUSB1, so
    // the order of creation must not show through.
    scene.sysfs.addTty("ttyUSB1", "ftdi_sio");
    scene.sysfs.addTty("ttyUSB0", "ftdi_sio");
}

void regularFile(Scene& scene) {
    std::ofstream(scene.dir.path() / "file") << "not a tty\n";
}

// Makes nobody the owner, so the owner digit of `mode` decides what the probe may do: 0620 lets it
// read and write, 0 refuses it. Changing the owner needs root, which the rows using this have
// because the test skips them otherwise.
void ptyForNobody(Scene& scene, mode_t mode, gid_t group) {
    const char* path = scene.pty.slavePath().c_str();
    ASSERT_EQ(chown(path, kNobody, group), 0);
    ASSERT_EQ(chmod(path, mode), 0);
}

void lockedByAnother(Scene& scene) {
    scene.holder = std::make_unique<Holder>(scene.pty.slavePath(), Holder::Hold::Lock);
    // A row whose holder failed to take the tty would test a free one, so it stops here.
    ASSERT_TRUE(scene.holder->held());
}

void flaggedByAnother(Scene& scene) {
    scene.holder = std::make_unique<Holder>(scene.pty.slavePath(), Holder::Hold::ExclusiveFlag);
    ASSERT_TRUE(scene.holder->held());
}

// A program that set the exclusive flag and was killed, leaving the flag on the pty.
void flagLeftByAKilledProgram(Scene& scene) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(scene.pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char marker = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
        if (write(ready[1], &marker, 1) != 1) _exit(1);
        // The child must not exit by itself or clear the flag; it waits to be killed, which gives
        // it no chance to tidy up.
        for (;;) pause();
    }
    close(ready[1]);
    char marker = 0;
    // Waits for the marker, so that the flag is set before the child is killed.
    while (read(ready[0], &marker, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Checked after the child has been reaped, so a failed assertion leaves no process behind.
    ASSERT_EQ(marker, 'y');
}

// GTEST_SKIP returns from this helper alone, so the rest of the row's set-up still runs. The test
// body notices the skip through IsSkipped() before it probes.
void asRoot(Scene&) {
    if (!canDropPrivileges()) GTEST_SKIP() << "only root may inspect every process";
}

// The pty appears in sysfs as a tty of ftdi_sio, as an adapter would.
void ftdiTtyForNobody(Scene& s) {
    // The pty's device number, in st_rdev, is what ties the real pty to the fake sysfs entry
    // below.
    struct stat info {};
    ASSERT_EQ(stat(s.pty.slavePath().c_str(), &info), 0);
    s.sysfs.addTty("ttyUSB9", "ftdi_sio");
    // The probe runs as another user in these rows and has to be able to list and enter the fake
    // tree.
    fs::permissions(s.sysfs.root(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    // Sysfs links each character device from dev/char/<major>:<minor>. For a pty numbered 136:5
    // the link is dev/char/136:5, and its relative target climbs two folders to reach
    // class/tty/ttyUSB9 in the same fake tree.
    const fs::path numbers = s.sysfs.root() / "dev" / "char";
    fs::create_directories(numbers);
    fs::create_symlink("../../class/tty/ttyUSB9",
                       numbers / (std::to_string(major(info.st_rdev)) + ":" +
                                  std::to_string(minor(info.st_rdev))));
}

void groupDialout(Scene& scene) {
    // Opens the scratch folder to other users, as the probe running as nobody must read the group
    // file and reach nodes placed in it.
    fs::permissions(scene.dir.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    // Group 20 is called dialout here whatever the real system calls it; the rows give their ttys
    // to group 20 by number and expect this name.
    std::ofstream(scene.dir.path() / "group") << "root:x:0:\nuucp:x:10:\ndialout:x:20:\n";
}

// An adapter's node as udev leaves it, for the pty's device number: {DIR}/ttyUSB9, root's,
// group dialout, mode 0660, tagged for the seat in udev's database, and with an ACL entry for
// each of `seatUsers`, as logind gives one to the user whose session is active at the seat.
void seatAdapter(Scene& s, const std::vector<uid_t>& seatUsers) {
    groupDialout(s);
    ftdiTtyForNobody(s);
    // User 1000 has a name here and user 1234 has none, which is why the expected line reads
    // "alice, user 1234".
    std::ofstream(s.dir.path() / "passwd") << "root:x:0:0::/root:/bin/sh\n"
                                              "alice:x:1000:1000::/home/alice:/bin/sh\n";
    struct stat pty {};
    ASSERT_EQ(stat(s.pty.slavePath().c_str(), &pty), 0);
    // The database file is named after the device type and number: for a pty numbered 136:5 it is
    // udev/c136:5.
    fs::create_directories(s.dir.path() / "udev");
    // 'c', not "c": GCC 12 at -O3 takes the copy of a one-character literal put before a string
    // for an overlapping one (a false -Wrestrict).
    std::ofstream(
        s.dir.path() / "udev" /
        ('c' + std::to_string(major(pty.st_rdev)) + ":" + std::to_string(minor(pty.st_rdev))))
        << "E:ID_USB_DRIVER=ftdi_sio\nE:ID_MM_DEVICE_IGNORE=1\nG:uaccess\nQ:uaccess\n";
    const std::string node = s.dir.file("ttyUSB9");
    // The node carries the pty's own device number, so opening it reaches the pty's driver while
    // owner, mode and ACL can be set apart from the real pty node.
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0660, pty.st_rdev), 0) << node;
    ASSERT_EQ(chown(node.c_str(), 0, 20), 0);
    // The mode given to mknod is narrowed by the umask (with 0077, 0660 becomes 0600), so it is
    // set again here.
    ASSERT_EQ(chmod(node.c_str(), 0660), 0);
    // Without an ACL the node keeps its plain mode bits, which is the case of nobody being at the
    // seat.
    if (seatUsers.empty()) return;
    // The kernel's ACL form: version 2, then tag, permissions, id per entry, little-endian.
    std::string acl;
    // Appends the lowest byte first, whatever the machine's byte order: put(2, 4) adds the bytes
    // 02 00 00 00.
    const auto put = [&acl](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // An entry takes 8 bytes. With two seat users there are six entries, so the attribute is 4 + 6
    // * 8 = 52 bytes long.
    const auto entry = [&put](unsigned tag, unsigned permissions, unsigned id) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    };
    put(2, 4);
    entry(0x01, 6, ~0u);  // owner
    // The kernel refuses entries that are out of tag order, so the named users go between owner
    // and group. Naming a user also makes the mask entry below mandatory. An id of ~0u marks
    // entries that name nobody.
    for (const uid_t uid : seatUsers) entry(0x02, 6, uid);
    entry(0x04, 6, ~0u);  // group
    entry(0x10, 6, ~0u);  // mask
    entry(0x20, 0, ~0u);  // others
    // The scratch folder's file system may not support ACLs; the row is then skipped, not failed.
    if (setxattr(node.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on " << node << ": " << std::strerror(errno);
}

// A static inside the function is built at the first call, so the table does not depend on the
// order in which globals of different files are initialised. Rows without `ports` search the fake
// sysfs, the others use the list given.
const std::vector<ReasonCase>& reasonCases() {
    using K = OpenReasonKind;
    static const std::vector<ReasonCase> cases = {
        {"NoAdapterNamesTheTtysLookedAt", RunAs::Self, fourKindsOfTty, std::nullopt, 0,
         K::NoAdapter,
         "device 0: no adapter bound to ftdi_sio (ttys looked at: ttyACM0 (cdc_acm), ttyS0 to "
         "ttyS4 (on-board serial ports, 5 ttys), ttyUSB0 (no driver))"},
        {"NoAdapterAndNoTtys", RunAs::Self, nothing, std::nullopt, 0, K::NoAdapter,
         "device 0: no adapter bound to ftdi_sio (no serial ttys in /sys/class/tty)"},
        {"PastTheAdapters", RunAs::Self, twoAdapters, std::nullopt, 2, K::NoSuchDevice,
         "device 2: no such device: only 2 adapters are bound to ftdi_sio (ttyUSB0, ttyUSB1)"},
        {"NegativeNumber", RunAs::Self, twoAdapters, std::nullopt, -1, K::NoSuchDevice,
         "device -1: no such device: device numbers start at 0"},
        {"AdapterListedButGone", RunAs::Self,
         [](Scene& scene) { scene.sysfs.addTty("ttyUSB4095", "ftdi_sio"); }, std::nullopt, 0,
         K::Vanished,
         "device 0: the adapter at /dev/ttyUSB4095 vanished (unplugged, or its driver let go of "
         "it)"},
        {"PortsEmpty", RunAs::Self, nothing, "", 0, K::NoSuchDevice,
         "device 0: no such device: D2XX_PORTS is set but empty"},
        {"PortsGap", RunAs::Self, nothing, "{PTY}::{PTY}", 1, K::NoSuchDevice,
         "device 1: no such device: D2XX_PORTS leaves this entry empty"},
        {"PortsPastTheEnd", RunAs::Self, nothing, "{PTY}", 3, K::NoSuchDevice,
         "device 3: no such device: D2XX_PORTS lists 1 device"},
        {"EntryMissing", RunAs::Self, nothing, "{DIR}/ttyGone", 0, K::NoSuchEntry,
         "device 0: the D2XX_PORTS entry {DIR}/ttyGone does not exist"},
        {"EntryRegularFile", RunAs::Self, regularFile, "{DIR}/file", 0, K::NotATty,
         "device 0: {DIR}/file is not a tty (a regular file)"},
        {"EntryDirectory", RunAs::Self, nothing, "{DIR}", 0, K::NotATty,
         "device 0: {DIR} is not a tty (a directory)"},
        {"EntryOtherCharacterDevice", RunAs::Self, nothing, "/dev/null", 0, K::NotATty,
         "device 0: /dev/null is not a tty (a character device of another kind)"},
        {"ModeZero", RunAs::Nobody, [](Scene& s) { ptyForNobody(s, 0, kNobody); }, "{PTY}", 0,
         K::PermissionDenied,
         "device 0: permission denied on {PTY}: its mode is 000, which gives its group no read "
         "and write access"},
        {"NotInTheGroup", RunAs::Nobody,
         [](Scene& s) {
             // Root owns the tty and the mode is 0660, so a user outside group 20 falls under the
             // last digit, 0, and is refused. Joining the group would help, hence the advice.
             groupDialout(s);
             ASSERT_EQ(chown(s.pty.slavePath().c_str(), 0, 20), 0);
             ASSERT_EQ(chmod(s.pty.slavePath().c_str(), 0660), 0);
         },
         "{PTY}", 0, K::PermissionDenied,
         "device 0: permission denied on {PTY}: it belongs to group dialout; add yourself with "
         "\"sudo adduser $USER dialout\", then log out and in again"},
        {"LockedByAnotherProgram", RunAs::Self, lockedByAnother, "{PTY}", 0, K::Busy,
         "device 0: {PTY} is busy: held by process {HOLDER} (holder)"},
        {"FlaggedExclusiveByAnotherProgram", RunAs::Self, flaggedByAnother, "{PTY}", 0, K::Busy,
         "device 0: {PTY} is busy: held by process {HOLDER} (holder)"},
        {"HeldByAProcessThisUserMayNotInspect", RunAs::Nobody,
         [](Scene& s) {
             // Nobody owns the tty and may read and write it, so it is the exclusive flag that
             // refuses the open and not the mode.
             ptyForNobody(s, 0620, kNobody);
             // The holder runs as root, the test's own user, and nobody may not look into its
             // /proc entry. The expected line therefore gives no process id.
             flaggedByAnother(s);
         },
         "{PTY}", 0, K::Busy,
         "device 0: {PTY} is busy: another program holds it (none that this user may inspect)"},
        {"Usable", RunAs::Self, nothing, "{PTY}", 0, K::Usable, "device 0: usable"},
        {"OnBoardPortsSaySo", RunAs::Self,
         [](Scene& s) {
             // These ttys report "port" as their driver instead of serial8250, and are still
             // expected to be folded into one range of on-board ports.
             for (const char* name : {"ttyS1", "ttyS0", "ttyS3", "ttyS2"})
                 s.sysfs.addTty(name, "port");
         },
         std::nullopt, 0, K::NoAdapter,
         "device 0: no adapter bound to ftdi_sio (ttys looked at: ttyS0 to ttyS3 (on-board serial "
         "ports, 4 ttys))"},
        {"OneOnBoardPortOfAnOlderKernel", RunAs::Self,
         [](Scene& s) { s.sysfs.addTty("ttyS0", "serial8250"); }, std::nullopt, 0, K::NoAdapter,
         "device 0: no adapter bound to ftdi_sio (ttys looked at: ttyS0 (on-board serial port))"},
        {"AdapterNotInTheGroupBeforeTheUdevRule", RunAs::Nobody,
         [](Scene& s) {
             groupDialout(s);
             // This is the difference from the row NotInTheGroup: the same owner and mode, but the
             // pty now leads to ftdi_sio in sysfs, so the advice starts with the seat. No udev
             // database entry exists, so the line also suggests replugging.
             ftdiTtyForNobody(s);
             ASSERT_EQ(chown(s.pty.slavePath().c_str(), 0, 20), 0);
             ASSERT_EQ(chmod(s.pty.slavePath().c_str(), 0660), 0);
         },
         "{PTY}", 0, K::PermissionDenied,
         "device 0: permission denied on {PTY}: velmora's udev rule gives FTDI adapters to the "
         "user at the local seat (replug one plugged in before the install); over ssh, join "
         "group dialout: \"sudo adduser $USER dialout\", then log in again"},
        {"AdapterWithModeZeroBeforeTheUdevRule", RunAs::Nobody,
         [](Scene& s) {
             // Mode 0 gives the group nothing either, so the line must explain the mode instead of
             // advising to join a group.
             ftdiTtyForNobody(s);
             ptyForNobody(s, 0, kNobody);
         },
         "{PTY}", 0, K::PermissionDenied,
         "device 0: permission denied on {PTY}: velmora's udev rule gives FTDI adapters to the "
         "user at the local seat (replug one plugged in before the install); over ssh, its mode "
         "is 000, which gives its group no read and write access"},
        {"AdapterOfTheUserActiveAtTheSeat", RunAs::Nobody,
         [](Scene& s) {
             seatAdapter(s, {1000, 1234});
         },
         "{DIR}/ttyUSB9", 0, K::PermissionDenied,
         "device 0: permission denied on {DIR}/ttyUSB9: another user has the local seat (its "
         "ACL gives the adapter to alice, user 1234): switch to your own session at the seat; "
         "over ssh, join group dialout: \"sudo adduser $USER dialout\", then log in again"},
        {"AdapterTheUdevRuleRanForWithNobodyAtTheSeat", RunAs::Nobody,
         [](Scene& s) { seatAdapter(s, {}); }, "{DIR}/ttyUSB9", 0, K::PermissionDenied,
         "device 0: permission denied on {DIR}/ttyUSB9: velmora's udev rule gives FTDI adapters "
         "to the user at the local seat; over ssh, join group dialout: \"sudo adduser $USER "
         "dialout\", then log in again"},
        {"ExclusiveFlagLeftByAKilledProgram", RunAs::Self,
         [](Scene& s) {
             // Saying that no process has the tty open requires looking into the processes of
             // every user, which takes root.
             asRoot(s);
             flagLeftByAKilledProgram(s);
         },
         "{PTY}", 0, K::Busy,
         "device 0: {PTY} is busy: its exclusive flag is set but no process has it open: a "
         "program that held it ended without releasing it; the flag lasts while the pty's other "
         "side is open (process {SELF} ({COMM})), and goes when that side is closed"},
        {"ExclusiveFlagLeftSeenByAnOrdinaryUser", RunAs::Nobody,
         [](Scene& s) {
             // The same leftover flag seen by nobody: processes it may not inspect could be
             // holding the tty, so the line must not claim that none does.
             ptyForNobody(s, 0620, kNobody);
             flagLeftByAKilledProgram(s);
         },
         "{PTY}", 0, K::Busy,
         "device 0: {PTY} is busy: another program holds it (none that this user may inspect)"},
    };
    return cases;
}

// The kind and the line, worked out in a child process as the row's user.
std::pair<OpenReasonKind, std::string> probeAs(RunAs who, const Scene& scene,
                                               const std::optional<std::string>& ports,
                                               int deviceNumber) {
    // Changing user affects a whole process, so the probe runs in a child and returns "<kind
    // number> <line>" over this pipe. The parent reads after runInChild returns, so the message
    // has to fit into the pipe's buffer.
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return {OpenReasonKind::Failed, "pipe"};
    const int status = runInChild(who, [&] {
        close(channel[0]);
        const DeviceList devices = listDevices(ports, scene.sysfs.root());
        const OpenReason reason = probeDevice(deviceNumber, devices.paths, ports, scene.files());
        const std::string message =
            std::to_string(static_cast<int>(reason.kind)) + " " + describe(deviceNumber, reason);
        // A short write would cut the line, so it counts as a failure of the child.
        return write(channel[1], message.data(), message.size()) ==
                       static_cast<ssize_t>(message.size())
                   ? 0
                   : 1;
    });
    // While the parent holds a write end, the loop below would never read the end of file that
    // finishes it.
    close(channel[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    // No row expects Failed, so trouble in the child shows up as a mismatch that carries its exit
    // status.
    if (status != 0) return {OpenReasonKind::Failed, "child exited with " + std::to_string(status)};
    // Splits at the first space alone, since the line has spaces of its own: "3 device 0: usable"
    // gives the number 3 and "device 0: usable".
    const auto space = message.find(' ');
    return {static_cast<OpenReasonKind>(std::stoi(message.substr(0, space))),
            message.substr(space + 1)};
}

class OpenReasonProbe : public testing::TestWithParam<ReasonCase> {};

TEST_P(OpenReasonProbe, TellsWhyInOneLine) {
    const ReasonCase& c = GetParam();
    // The test must be able to change owners and to switch user for these rows, so they are
    // skipped without root.
    if (c.who == RunAs::Nobody && !canDropPrivileges())
        GTEST_SKIP() << "needs root to hand the tty to another user";
    Scene scene;
    // Read in the test process, because {COMM} stands for the name that goes with {SELF}.
    std::ifstream("/proc/self/comm") >> scene.command;
    c.setUp(scene);
    // A failed assertion or a skip inside a helper ends just that helper, so the test has to look
    // for both before probing a half-built scene.
    if (HasFatalFailure() || IsSkipped()) return;
    std::optional<std::string> ports = c.ports;
    // Expanded after the set-up, and only if there is a list: no list and an empty list are
    // different cases with different reasons.
    if (ports) ports = scene.expand(*ports);
    const auto [kind, line] = probeAs(c.who, scene, ports, c.deviceNumber);
    EXPECT_EQ(line, scene.expand(c.line));
    EXPECT_EQ(kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Reasons, OpenReasonProbe, testing::ValuesIn(reasonCases()),
                         test_support::RowName());

TEST(OpenReasonProbe, LeavesAFreeTtyAsItWas) {
    PtyPair pty;
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.master(), &cooked), 0);
    // Turns on line editing and echo, two settings a serial port opened for raw data would have
    // off, so a probe that altered the line would be noticed. On Linux, setting them through the
    // master changes the slave side.
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &cooked), 0);

    const std::vector<std::string> devices = {pty.slavePath()};
    ASSERT_EQ(probeDevice(0, devices, pty.slavePath(), SystemFiles{}).kind, OpenReasonKind::Usable);

    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Starts at 1, so the check below passes only if the ioctl really reports a cleared flag.
    int exclusive = 1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO})
        << "the probe changed the line settings";
    // A lock belongs to the open that took it, so one left by the probe would refuse this one even
    // within the same process.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

// Every empty entry of a long D2XX_PORTS value gets its reason without the value being split
// again for it: a listing of 100000 of them takes minutes when each one does.
TEST(OpenReasonProbe, ManyEmptyEntriesEachSayTheirEntryIsEmpty) {
    constexpr std::size_t kEntries = 100000;
    // One colon fewer than entries: 99999 separators enclose 100000 empty entries.
    const std::string ports(kEntries - 1, ':');
    const std::vector<std::string> devices = parsePortList(ports);
    ASSERT_EQ(devices.size(), kEntries);
    std::size_t empty = 0;
    for (std::size_t n = 0; n < kEntries; ++n) {
        const OpenReason reason = probeDevice(static_cast<int>(n), devices, ports, SystemFiles{});
        // Counted instead of checked one by one, so a failure prints one number and not up to
        // 100000 messages.
        if (reason.detail == "D2XX_PORTS leaves this entry empty") ++empty;
    }
    EXPECT_EQ(empty, kEntries);
}

TEST(OpenReasonText, ShowsControlCharactersEscaped) {
    // Holds an escape character, a delete, the two bytes c2 9b and a newline. The pair c2 9b is
    // UTF-8 for the single control character U+009B, so it is expected as one escape, \x9b.
    const OpenReason reason{OpenReasonKind::NoSuchEntry, "/tmp/\x1b[31mred\x7f\xc2\x9b\n", ""};
    EXPECT_EQ(describe(0, reason),
              "device 0: the D2XX_PORTS entry /tmp/\\x1b[31mred\\x7f\\x9b\\x0a does not exist");
    // The last byte here, 9f, would be a control code by itself, but after c3 it is part of a
    // letter. Escaping must go by decoded characters, not by bytes.
    EXPECT_EQ(printable("gr\xc3\xbc\xc3\x9f"), "gr\xc3\xbc\xc3\x9f") << "UTF-8 text stays";
}

}  // namespace
