#pragma once
// Test doubles for a serial line: a pseudo-terminal whose master side plays the instrument,
// and scoped control of D2XX_PORTS.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

/// A pty pair. The library opens the slave by path; the test talks through the master.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    /// Writes every byte to the master, waiting for room as needed.
    bool write(const Bytes& bytes);
    /// Reads from the master until `count` bytes have come or `bound` has passed.
    Bytes read(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
    /// Takes the instrument away: the slave side hangs up.
    void closeMaster();

private:
    int m_master = -1;
    std::string m_slavePath;
};

/// Sets D2XX_PORTS for the lifetime of the object, then restores what was there.
class ScopedPorts {
public:
    explicit ScopedPorts(const std::string& value);
    ~ScopedPorts();
    ScopedPorts(const ScopedPorts&) = delete;
    ScopedPorts& operator=(const ScopedPorts&) = delete;

private:
    std::optional<std::string> m_previous;
};

/// Points the symlink `link` at `target`, replacing it in one step as udev would.
void pointSymlink(const std::filesystem::path& link, const std::filesystem::path& target);

/// 0x00 to 0xff once each.
Bytes allByteValues();
/// `count` bytes of a pattern that does not repeat at any power-of-two period.
Bytes patternBytes(std::size_t count);

}  // namespace test_support
