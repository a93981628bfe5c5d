/*
 * Tells whether an ELF file of this build's class and byte order has a layout that can be mapped
 * as a shared library. checkImage drives the work: readProgramHeaders fetches the header table,
 * the loadable and dynamic segments are picked out of it, and checkLoads judges how the loadable
 * ones lie in memory. Only then do they go, wrapped in an Image, to checkDynamicSection. Each step
 * returns a text, empty when nothing is wrong, and the first one that is not empty ends the check.
 */
#include "ProgramHeaders.h"

#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "DynamicSection.h"
#include "ElfImage.h"
#include "OwnElf.h"

namespace library_file {

namespace {

std::string truncatedAt(const char* part, std::uint64_t end, std::uint64_t size) {
    return "is truncated: its " + std::string(part) + " end at byte " + std::to_string(end) +
           " but the file has only " + std::to_string(size) + " bytes";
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

// Zero needs its own test, since 0 & (0 - 1) is 0 as well; 4096 & 4095 is 0, while 4097 & 4096 is
// not.
bool isPowerOfTwo(std::uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The loadable segments as the loader maps them: each page-aligned in the file as in memory,
// no more of the file than of memory, in ascending order and apart.
std::string checkLoads(const std::vector<Phdr>& loads) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t previousEnd = 0;
    bool first = true;
    for (const Phdr& load : loads) {
        const std::uint64_t vaddr = load.p_vaddr;
        const std::uint64_t memsz = load.p_memsz;
        if (load.p_filesz > memsz)
            return "is damaged: a loadable segment holds more of the file than it has memory";
        // The unsigned sum wraps when it passes 2^64, which shows as a result below vaddr. Past
        // this test, the same sum for previousEnd cannot wrap.
        if (vaddr + memsz < vaddr)
            return "is damaged: a loadable segment ends past the address space";
        // An alignment of 0 or 1 asks for nothing, but address and offset must still agree modulo
        // the page. With 4096-byte pages, vaddr 0x2e10 and offset 0x1e10 differ by 0x1000 and
        // pass; a p_align of 0x10000 would reject them.
        if ((load.p_align > 1 && (!isPowerOfTwo(load.p_align) || load.p_align % page != 0)) ||
            (vaddr - load.p_offset) % page != 0 ||
            (load.p_align > 1 && (vaddr - load.p_offset) % load.p_align != 0))
            return "is damaged: a loadable segment is not aligned to the page size";
        if (!first && vaddr < previousEnd)
            return "is damaged: its loadable segments overlap or are out of order";
        previousEnd = vaddr + memsz;
        first = false;
    }
    return {};
}

// Reads the ELF header and the program headers into `segments`; returns what is wrong.
std::string readProgramHeaders(int fd, std::uint64_t size, std::vector<Phdr>& segments) {
    Ehdr header{};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0))
        return truncatedHeader(size);
    if (header.e_type != ET_DYN) return "is not a shared library: it is " + typeName(header.e_type);
    // The table is read straight into Phdr objects, so the entry size must match exactly. PN_XNUM
    // is no count but a mark that the count is kept elsewhere.
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return "is damaged: its ELF header has no usable program headers";
    const std::uint64_t headersEnd =
        static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(Phdr);
    // The offset is tested by itself because a huge one could wrap headersEnd to a small number.
    // In a 64-bit file, offset 64 with 9 headers ends at 64 + 9 * 56 = 568.
    if (header.e_phoff > size || headersEnd > size)
        return truncatedAt("program headers", headersEnd, size);
    segments.resize(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff))
        return "cannot be read";
    return {};
}

}  // namespace

// checkIdentification uses this text too, so 64-bit files cut at byte 10 and at byte 40 are
// reported in the same words.
std::string truncatedHeader(std::uint64_t size) {
    return "is truncated: it ends at byte " + std::to_string(size) + ", inside its " +
           std::to_string(sizeof(Ehdr)) + "-byte ELF header";
}

std::string checkImage(int fd, std::uint64_t size) {
    std::vector<Phdr> segments;
    if (std::string problem = readProgramHeaders(fd, size, segments); !problem.empty())
        return problem;
    std::vector<Phdr> loads;
    std::vector<Phdr> dynamics;
    // The furthest file end of the loadable and dynamic segments together.
    std::uint64_t loadEnd = 0;
    for (const Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        (segment.p_type == PT_LOAD ? loads : dynamics).push_back(segment);
        const std::uint64_t offset = segment.p_offset;
        const std::uint64_t length = segment.p_filesz;
        // An end past 2^64 is past any file.
        const std::uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
        if (end > loadEnd) loadEnd = end;
    }
    if (loads.empty()) return "is not a shared library: it has nothing to load";
    if (loadEnd > size) return truncatedAt("loadable segments", loadEnd, size);
    if (std::string damage = checkLoads(loads); !damage.empty()) return damage;
    if (dynamics.empty()) return "is not a shared library: it has no dynamic section";
    if (dynamics.size() > 1) return "is damaged: it has more than one dynamic section";
    return checkDynamicSection(Image(fd, std::move(loads)), dynamics.front());
}

}  // namespace library_file
