#pragma once
// A library file as the loader maps it: its loadable segments, as they lie in memory and in the
// file, and the file itself, read only where a segment says the file backs the memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OwnElf.h"

namespace library_file {

/// Reads exactly `size` bytes at `offset`; false at end of file or on a read error.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

/// Where the loader will find what it reads through the dynamic section.
class Image {
public:
    Image(int fd, std::vector<Phdr> loads);

    /// The segment whose file-backed part holds [address, address + length), or nullptr.
    const Phdr* backing(std::uint64_t address, std::uint64_t length) const;
    /// The segment whose memory holds [address, address + length), or nullptr.
    const Phdr* holding(std::uint64_t address, std::uint64_t length) const;
    /// Reads [address, address + length) from the file-backed part of one segment.
    bool read(std::uint64_t address, void* buffer, std::uint64_t length) const;
    /// Reads `count` entries at `address` into `table`; nothing is allocated for a table that
    /// the file does not hold.
    template <typename T>
    bool readTable(std::uint64_t address, std::uint64_t count, std::vector<T>& table) const {
        if (count > kLargestTable / sizeof(T) || backing(address, count * sizeof(T)) == nullptr)
            return false;
        // assign, not resize: at -O3 GCC 12 sees a null pointer written through in resize's
        // append to an empty vector, which cannot happen (a false -Wnull-dereference).
        table.assign(count, T{});
        return count == 0 || read(address, table.data(), count * sizeof(T));
    }

    /// No table the loader reads from a D2XX library comes near this; a larger one is taken for
    /// damage rather than read into memory.
    static constexpr std::uint64_t kLargestTable = std::uint64_t{64} << 20;

private:
    // The part of a segment that is meant: its file-backed bytes or its memory.
    using Size = decltype(Phdr::p_filesz);
    const Phdr* segmentWith(Size Phdr::*part, std::uint64_t address, std::uint64_t length) const;

    int m_fd;
    std::vector<Phdr> m_loads;
};

}  // namespace library_file
