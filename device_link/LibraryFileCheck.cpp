#include "LibraryFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace device_link {

namespace {

using Kind = LibraryFileVerdict::Kind;

#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kOwnClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kOwnClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr std::uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kOwnMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kOwnMachine = EM_RISCV;
#elif defined(__powerpc64__) || defined(__powerpc__)
constexpr std::uint16_t kOwnMachine = __powerpc64__ ? EM_PPC64 : EM_PPC;
#elif defined(__s390__)
constexpr std::uint16_t kOwnMachine = EM_S390;
#elif defined(__loongarch__)
constexpr std::uint16_t kOwnMachine = EM_LOONGARCH;
#elif defined(__mips__)
constexpr std::uint16_t kOwnMachine = EM_MIPS;
#else
constexpr std::uint16_t kOwnMachine = EM_NONE;  // unknown here: the machine is not checked
#endif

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

// Reads exactly `size` bytes at `offset`; false at end of file or on a read error.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

LibraryFileVerdict verdict(Kind kind, const std::string& path, const std::string& what) {
    return {kind, path + " " + what};
}

std::string truncatedAt(const char* part, std::uint64_t end, std::uint64_t size) {
    return "is truncated: its " + std::string(part) + " end at byte " + std::to_string(end) +
           " but the file has only " + std::to_string(size) + " bytes";
}

std::string truncatedHeader(std::uint64_t size) {
    return "is truncated: it ends at byte " + std::to_string(size) + ", inside its " +
           std::to_string(sizeof(Ehdr)) + "-byte ELF header";
}

std::string typeName(std::uint16_t type) {
    switch (type) {
        case ET_EXEC:
            return "a program";
        case ET_REL:
            return "an object file";
        case ET_CORE:
            return "a core dump";
        default:
            return "ELF type " + std::to_string(type);
    }
}

// The checks past the identification bytes, on a header of this build's class and order.
LibraryFileVerdict checkHeaders(int fd, const std::string& path, std::uint64_t size) {
    Ehdr header{};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0))
        return verdict(Kind::Broken, path, truncatedHeader(size));
    if (header.e_type != ET_DYN)
        return verdict(Kind::Broken, path,
                       "is not a shared library: it is " + typeName(header.e_type));
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return verdict(Kind::Broken, path,
                       "is damaged: its ELF header has no usable program headers");
    const std::uint64_t headersEnd =
        static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(Phdr);
    if (header.e_phoff > size || headersEnd > size)
        return verdict(Kind::Broken, path, truncatedAt("program headers", headersEnd, size));

    std::uint64_t loadEnd = 0;
    bool loadable = false;
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Phdr segment{};
        if (!readAt(fd, &segment, sizeof segment,
                    header.e_phoff + std::uint64_t{i} * sizeof segment))
            return verdict(Kind::Broken, path, "cannot be read");
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        loadable = loadable || segment.p_type == PT_LOAD;
        const std::uint64_t offset = segment.p_offset;
        const std::uint64_t length = segment.p_filesz;
        // An end past 2^64 is past any file.
        const std::uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
        if (end > loadEnd) loadEnd = end;
    }
    if (!loadable)
        return verdict(Kind::Broken, path, "is not a shared library: it has nothing to load");
    if (loadEnd > size)
        return verdict(Kind::Broken, path, truncatedAt("loadable segments", loadEnd, size));
    return {};
}

}  // namespace

LibraryFileVerdict checkLibraryFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return verdict(Kind::Unreadable, path,
                       std::string("cannot be opened: ") + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return verdict(Kind::Broken, path, "is a directory");
    // A FIFO or a device would block the loader or feed it endless bytes.
    if (!S_ISREG(status.st_mode)) return verdict(Kind::Broken, path, "is not a regular file");
    const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0)
        return verdict(Kind::Unreadable, path,
                       std::string("cannot be opened: ") + std::strerror(errno));
    if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return verdict(Kind::Broken, path, "is not a regular file");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size == 0) return verdict(Kind::Broken, path, "is empty");

    unsigned char ident[20] = {};
    const bool whole = readAt(file.fd, ident, sizeof ident, 0);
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
    return checkHeaders(file.fd, path, size);
}

LibraryLookup findLibraryFile(const std::string& fileName,
                              const std::vector<std::string>& directories) {
    auto take = [](LibraryFileVerdict found, const std::string& path) {
        return found.kind == Kind::Usable ? LibraryLookup{path, {}}
                                          : LibraryLookup{{}, std::move(found.reason)};
    };
    if (fileName.find('/') != std::string::npos) {
        LibraryFileVerdict found = checkLibraryFile(fileName);
        // The loader's own words say best why a named file cannot be opened.
        if (found.kind == Kind::Unreadable) return {};
        return take(std::move(found), fileName);
    }
    std::string otherMachine;
    for (const std::string& directory : directories) {
        const std::string path =
            (directory.empty() ? std::string(".") : directory) + "/" + fileName;
        LibraryFileVerdict found = checkLibraryFile(path);
        if (found.kind == Kind::Unreadable) continue;
        if (found.kind == Kind::OtherMachine) {
            if (otherMachine.empty()) otherMachine = std::move(found.reason);
            continue;
        }
        return take(std::move(found), path);
    }
    return {{}, otherMachine};
}

}  // namespace device_link
