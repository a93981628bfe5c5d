/*
 * Reads a library file by memory address: a segment lookup finds the load segment that holds the
 * whole range, and read() turns the address into a file offset for readAt().
 */
#include "ElfImage.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace library_file {

bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        // An interrupted read is retried; a short one continues where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

Image::Image(int fd, std::vector<Phdr> loads) : m_fd(fd), m_loads(std::move(loads)) {}

const Phdr* Image::backing(std::uint64_t address, std::uint64_t length) const {
    return segmentWith(&Phdr::p_filesz, address, length);
}

const Phdr* Image::holding(std::uint64_t address, std::uint64_t length) const {
    return segmentWith(&Phdr::p_memsz, address, length);
}

const Phdr* Image::segmentWith(Size Phdr::*part, std::uint64_t address,
                               std::uint64_t length) const {
    // Subtracting avoids address + length, which could wrap. For a segment of 0x200 bytes at
    // 0x1000, address 0x1100 fits with length 0x100 but not 0x101.
    for (const Phdr& load : m_loads)
        if (address >= load.p_vaddr && length <= load.*part &&
            address - load.p_vaddr <= load.*part - length)
            return &load;
    return nullptr;
}

bool Image::read(std::uint64_t address, void* buffer, std::uint64_t length) const {
    const Phdr* load = backing(address, length);
    return load != nullptr &&
           readAt(m_fd, buffer, length, load->p_offset + (address - load->p_vaddr));
}

}  // namespace library_file
