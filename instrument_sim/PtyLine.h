#pragma once
// The instrument's end of the cable: a pty master published under a fixed link path.

#include <string>

namespace instrument_sim {

/// The instrument's end of the cable: a pty master whose slave is published as a symlink,
/// so the terminal side always opens the same path. Unplugging closes the master (the
/// terminal side sees a hang-up) and removes the symlink, since the freed /dev/pts number
/// may soon belong to some other pty. Failures throw std::system_error.
class PtyLine {
public:
    explicit PtyLine(std::string linkPath);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    /// Opens a new pty (raw, non-blocking master) and points the symlink at its slave, in
    /// one rename, before the old master (if any) is closed. Returns the slave's path.
    /// Creates the link's folder and those above it if they are missing. Refuses to
    /// replace anything at the link path that is not a symlink.
    const std::string& plug();
    /// Closes the master and removes the symlink if it still points at this line's slave.
    void unplug();

    /// Drops what the terminal side has not read. A pty keeps unread bytes across a close
    /// of the slave, and the next terminal to open it would get them.
    void discardUnread();

    bool plugged() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

private:
    void publish(const std::string& slavePath);
    void removeLinkIfOurs();

    std::string m_linkPath;
    std::string m_slavePath;
    int m_master = -1;
    unsigned m_tempCounter = 0;
};

}  // namespace instrument_sim
