#include "LibraryFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "ElfImage.h"
#include "OwnElf.h"
#include "Printable.h"
#include "ProgramHeaders.h"

namespace library_file {

namespace {

using Kind = LibraryFileVerdict::Kind;

std::string machineName(std::uint16_t machine) {
    switch (machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_386:
            return "i386";
        case EM_AARCH64:
            return "aarch64";
        case EM_ARM:
            return "arm";
        case EM_RISCV:
            return "riscv";
        case EM_PPC64:
            return "ppc64";
        case EM_PPC:
            return "ppc";
        case EM_S390:
            return "s390x";
        case EM_MIPS:
            return "mips";
        case EM_LOONGARCH:
            return "loongarch";
        case EM_SPARCV9:
            return "sparc64";
        case EM_IA_64:
            return "ia64";
        default:
            return "machine number " + std::to_string(machine);
    }
}

std::uint16_t machineOf(const unsigned char* header) {
    // e_machine sits at the same place in both classes, in the file's own byte order.
    const unsigned lo = header[18];
    const unsigned hi = header[19];
    return static_cast<std::uint16_t>(header[EI_DATA] == ELFDATA2MSB ? (lo << 8) | hi
                                                                     : (hi << 8) | lo);
}

LibraryFileVerdict verdict(Kind kind, const std::string& path, const std::string& what) {
    return {kind, text_escape::printable(path) + " " + what};
}

LibraryFileVerdict cannotOpen(const std::string& path, int error) {
    LibraryFileVerdict found =
        verdict(Kind::Unreadable, path, std::string("cannot be opened: ") + std::strerror(error));
    found.error = error;
    return found;
}

// The identification bytes: an ELF file of this build's class, byte order and machine. Returns
// the verdict on a file that is not one.
std::optional<LibraryFileVerdict> checkIdentification(int fd, const std::string& path,
                                                      std::uint64_t size) {
    unsigned char ident[20] = {};
    const bool whole = readAt(fd, ident, sizeof ident, 0);
    if (size < SELFMAG || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return verdict(Kind::Broken, path, "is not a shared library: it has no ELF header");
    if (!whole) return verdict(Kind::Broken, path, truncatedHeader(size));

    const std::uint16_t machine = machineOf(ident);
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64)
        return verdict(Kind::Broken, path, "is damaged: its ELF class is unknown");
    if (ident[EI_CLASS] != kOwnClass) {
        const std::string bits = ident[EI_CLASS] == ELFCLASS32 ? "32-bit " : "64-bit ";
        return verdict(Kind::OtherMachine, path,
                       "is built for " + bits + machineName(machine) + ", not for " +
                           (kOwnClass == ELFCLASS64 ? "64-bit " : "32-bit ") +
                           machineName(kOwnMachine));
    }
    if (ident[EI_DATA] != kOwnByteOrder)
        return verdict(Kind::Broken, path,
                       "is built for " + machineName(machine) + " with the other byte order");
    if (kOwnMachine != EM_NONE && machine != kOwnMachine)
        return verdict(
            Kind::OtherMachine, path,
            "is built for " + machineName(machine) + ", not for " + machineName(kOwnMachine));
    return std::nullopt;
}

}  // namespace

OpenFile::~OpenFile() {
    if (m_fd >= 0) close(m_fd);
}

OpenFile::OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

LibraryFileVerdict checkLibraryFile(const std::string& path) {
    OpenFile checked;
    return checkLibraryFile(path, checked);
}

LibraryFileVerdict checkLibraryFile(const std::string& path, OpenFile& checked) {
    checked = OpenFile();
    // Nothing but a regular file is opened: opening a device can act on it.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return cannotOpen(path, errno);
    if (S_ISDIR(status.st_mode)) return verdict(Kind::Broken, path, "is a directory");
    // A FIFO or a device would block the loader or feed it endless bytes.
    if (!S_ISREG(status.st_mode)) return verdict(Kind::Broken, path, "is not a regular file");
    // Everything else is told from the descriptor, so that what is checked is one file,
    // whatever is renamed over the path meanwhile. O_NONBLOCK: a FIFO put there since does not
    // block.
    OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) return cannotOpen(path, errno);
    if (fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
        return verdict(Kind::Broken, path, "is not a regular file");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size == 0) return verdict(Kind::Broken, path, "is empty");
    if (std::optional<LibraryFileVerdict> other = checkIdentification(file.fd(), path, size))
        return std::move(*other);
    if (std::string damage = checkImage(file.fd(), size); !damage.empty())
        return verdict(Kind::Broken, path, damage);
    checked = std::move(file);
    return {};
}

}  // namespace library_file
