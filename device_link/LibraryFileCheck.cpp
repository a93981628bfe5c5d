/*
 * Decides, before the loader is asked, whether a file can be loaded as a shared library by this
 * process, and finds the first candidate in a list of directories. A path passes through ever
 * deeper tests: file type, ELF identification bytes, program headers, then the tables its dynamic
 * section points to. The first test that fails ends the check with a verdict whose text continues
 * a sentence begun by the path. The file is read through one descriptor, which goes to the caller
 * with a usable verdict and is closed otherwise. The verdict's kind steers the search: some kinds
 * let it go on to the next directory, others end it.
 */
#include "LibraryFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "Printable.h"

namespace device_link {

namespace {

using Kind = LibraryFileVerdict::Kind;

#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
using Rel = Elf64_Rel;
using Rela = Elf64_Rela;
// Follows the same pointer-width test as the structure names above. Once a file's class equals
// this one, its bytes can be read straight into those structures.
constexpr unsigned char kOwnClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Dyn = Elf32_Dyn;
using Sym = Elf32_Sym;
using Rel = Elf32_Rel;
using Rela = Elf32_Rela;
constexpr unsigned char kOwnClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The structures are filled from the file without swapping bytes, so a file in the other order has
// to be refused before its headers are read.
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

// A machine not listed is still reported by its number, so the message stays useful for files from
// unusual systems.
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

// Needs at least 20 bytes. In a little-endian file bytes 18 and 19 of an x86-64 library are 3E 00,
// giving (0x00 << 8) | 0x3E = 62, which is EM_X86_64; a big-endian file stores 62 as 00 3E and
// takes the other branch. An order byte other than ELFDATA2MSB is read as little-endian, since
// this runs before that byte is checked.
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
        // pread may deliver less than asked, so the loop goes on from where it stopped. It also
        // leaves the descriptor's own position alone, so a file handed on after the check is still
        // at its start.
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file, and treating it like an error keeps the loop from spinning
        // on a file that is too short. The buffer may be partly filled by then.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// `what` carries on the sentence that the path begins, as in "is empty". Callers pass the path
// raw, because it is made printable here.
LibraryFileVerdict verdict(Kind kind, const std::string& path, const std::string& what) {
    return {kind, text_escape::printable(path) + " " + what};
}

// The error number is kept beside the text because findLibraryFile must tell a missing file from
// one that is there but cannot be opened.
LibraryFileVerdict cannotOpen(const std::string& path, int error) {
    LibraryFileVerdict found =
        verdict(Kind::Unreadable, path, std::string("cannot be opened: ") + std::strerror(error));
    found.error = error;
    return found;
}

// `end` is the first byte past the part. Ten 56-byte program headers at offset 64 end at 64 + 560
// = 624, so a 600-byte file gives "its program headers end at byte 624 but the file has only 600
// bytes".
std::string truncatedAt(const char* part, std::uint64_t end, std::uint64_t size) {
    return "is truncated: its " + std::string(part) + " end at byte " + std::to_string(end) +
           " but the file has only " + std::to_string(size) + " bytes";
}

// Also used for files too short to have shown their class, so the header size named is that of
// this build's class: 64 bytes in a 64-bit build, 52 in a 32-bit one.
std::string truncatedHeader(std::uint64_t size) {
    return "is truncated: it ends at byte " + std::to_string(size) + ", inside its " +
           std::to_string(sizeof(Ehdr)) + "-byte ELF header";
}

// ET_DYN has no case here, as the caller asks only about files that are not of that type.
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

// Where the loader will find what it reads through the dynamic section: the loadable
// segments as they lie in memory and in the file, and the file itself.
class Image {
public:
    // The descriptor is borrowed: it must stay open as long as the image is read, and it is not
    // closed here.
    Image(int fd, std::vector<Phdr> loads) : m_fd(fd), m_loads(std::move(loads)) {}

    // The segment whose file-backed part holds [address, address + length), or nullptr.
    const Phdr* backing(std::uint64_t address, std::uint64_t length) const {
        // Written with subtractions so that no sum can wrap; testing length <= p_filesz first
        // keeps p_filesz - length from wrapping too. With p_vaddr 0x1000 and p_filesz 0x200, 8
        // bytes at 0x11F8 fit (0x1F8 <= 0x1F8), but 16 bytes there do not (0x1F8 > 0x1F0).
        for (const Phdr& load : m_loads)
            if (address >= load.p_vaddr && length <= load.p_filesz &&
                address - load.p_vaddr <= load.p_filesz - length)
                return &load;
        return nullptr;
    }
    // The segment whose memory holds [address, address + length), or nullptr.
    const Phdr* holding(std::uint64_t address, std::uint64_t length) const {
        // Measures by p_memsz, which takes in the zero-filled tail of a segment. A relocation may
        // write there although the file has no bytes for it.
        for (const Phdr& load : m_loads)
            if (address >= load.p_vaddr && length <= load.p_memsz &&
                address - load.p_vaddr <= load.p_memsz - length)
                return &load;
        return nullptr;
    }
    // Reads [address, address + length) from the file-backed part of one segment.
    bool read(std::uint64_t address, void* buffer, std::uint64_t length) const {
        // The address becomes a file offset through the segment that holds it: with p_vaddr 0x3000
        // and p_offset 0x2000, address 0x3010 is read at 0x2010. A range that runs from one
        // segment into the next is refused, even if the two touch.
        const Phdr* load = backing(address, length);
        return load != nullptr &&
               readAt(m_fd, buffer, length, load->p_offset + (address - load->p_vaddr));
    }
    // The limit on `count` is tested first, so count * sizeof(T) cannot overflow in the tests
    // after it. An empty table reads nothing, yet its address must still lie within a segment or
    // at the end of its file-backed part.
    template <typename T>
    bool readTable(std::uint64_t address, std::uint64_t count, std::vector<T>& table) const {
        // Nothing is allocated for a table that the file does not hold.
        if (count > kLargestTable / sizeof(T) || backing(address, count * sizeof(T)) == nullptr)
            return false;
        table.resize(count);
        return count == 0 || read(address, table.data(), count * sizeof(T));
    }

    // No table the loader reads from a D2XX library comes near this; a larger one is taken for
    // damage rather than read into memory.
    static constexpr std::uint64_t kLargestTable = std::uint64_t{64} << 20;

private:
    int m_fd;
    std::vector<Phdr> m_loads;
};

#if defined(__i386__) || defined(__arm__) || defined(__mips__)
// The kind of relocation table accepted for this machine. relocations and procedureRelocations
// refuse the other kind.
constexpr std::int64_t kOwnRelocations = DT_REL;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__powerpc__) || \
    defined(__s390__) || defined(__loongarch__)
constexpr std::int64_t kOwnRelocations = DT_RELA;
#else
constexpr std::int64_t kOwnRelocations = DT_NULL;  // unknown here: either kind is taken
#endif

// What the dynamic section tells the loader, by tag.
struct Dynamic {
    // An absent tag gives nullopt, which callers must keep apart from a tag that is present with
    // the value 0.
    std::optional<std::uint64_t> value(std::int64_t tag) const {
        const auto found = values.find(tag);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool has(std::int64_t tag) const { return values.contains(tag); }
    std::map<std::int64_t, std::uint64_t> values;  // the last entry of each tag, as the loader
    std::vector<std::uint64_t> names;              // DT_NEEDED, DT_SONAME, ...: string offsets
};

// Limits on the walks below whose length the file itself decides. A file that exceeds one is
// reported as damaged, so a chain without an end cannot keep the check running.
constexpr std::size_t kMostDynamicEntries = 65536;
constexpr std::size_t kMostVersionRecords = 4096;
constexpr std::uint64_t kMostHashedSymbols = std::uint64_t{1} << 20;

// The checks on what the dynamic section points the loader to. `damage` is set to what is
// wrong; the result is false then.
class DynamicCheck {
public:
    // Keeps references, so both the image and the dynamic values must outlive the check.
    DynamicCheck(const Image& image, const Dynamic& dynamic) : m_image(image), m_dynamic(dynamic) {}

    // The order matters. strings loads the table that isString searches, and symbols makes sure
    // that DT_SYMTAB is present, which symbolsUpTo relies on. Relocations may raise the number of
    // known symbols, and versions comes last because it reads one version index for each of them.
    // An empty result means that no damage was found.
    std::string run() {
        if (!strings()) return m_damage;
        if (!symbols()) return m_damage;
        if (!relocations(DT_RELA, DT_RELASZ, DT_RELAENT, sizeof(Rela), "relocations"))
            return m_damage;
        if (!relocations(DT_REL, DT_RELSZ, DT_RELENT, sizeof(Rel), "relocations")) return m_damage;
        if (!procedureRelocations()) return m_damage;
        if (!initAndFini()) return m_damage;
        if (!versions()) return m_damage;
        return {};
    }

private:
    // Returns false so that a check can record its reason and stop in one statement. The reason is
    // worded to follow "is damaged: ".
    bool fail(std::string what) {
        m_damage = "is damaged: " + std::move(what);
        return false;
    }

    // Keeps the whole string table in memory, since the names of symbols and versions are looked
    // up in it later as well.
    bool strings() {
        const auto table = m_dynamic.value(DT_STRTAB);
        const auto size = m_dynamic.value(DT_STRSZ);
        if (!table || !size || *size == 0) return fail("its dynamic section names no string table");
        if (!m_image.readTable(*table, *size, m_strings))
            return fail("its string table lies outside the file's loadable segments");
        for (const std::uint64_t name : m_dynamic.names)
            if (!isString(name))
                return fail("a name in its dynamic section lies outside its string table");
        return true;
    }

    // A string needs a terminator inside the table, not just a start. In the five bytes "\0abc\0"
    // offset 1 is a string and offset 5 is not; without the last byte, offset 1 is refused too.
    // The range test comes first, so that the search starts inside the table and its length cannot
    // wrap.
    bool isString(std::uint64_t offset) const {
        return offset < m_strings.size() &&
               std::memchr(m_strings.data() + offset, '\0', m_strings.size() - offset) != nullptr;
    }

    // The dynamic section gives the symbol table's address but not its length, so the length is
    // worked out from the hash tables. With both kinds present, both are checked and the larger
    // count is used.
    bool symbols() {
        const auto table = m_dynamic.value(DT_SYMTAB);
        if (!table) return fail("its dynamic section names no symbol table");
        // A missing DT_SYMENT is accepted; one that is present must match the structure used to
        // read the table.
        if (const auto entry = m_dynamic.value(DT_SYMENT); entry && *entry != sizeof(Sym))
            return fail("its symbol table's entries are not " + std::to_string(sizeof(Sym)) +
                        " bytes");
        m_symbolCount = 0;
        const bool gnu = m_dynamic.has(DT_GNU_HASH);
        if (!gnu && !m_dynamic.has(DT_HASH))
            return fail("its dynamic section names no symbol hash table");
        if (gnu && !gnuHash(*m_dynamic.value(DT_GNU_HASH))) return false;
        if (m_dynamic.has(DT_HASH) && !sysvHash(*m_dynamic.value(DT_HASH))) return false;
        // m_symbolCount changes meaning here. The hash checks used it for the number of symbols
        // found; from now on it is the number checked, so it starts again at 0. Without the reset
        // symbolsUpTo would return at once and leave the hashed symbols unread.
        const std::uint64_t hashed = m_symbolCount;
        m_symbolCount = 0;
        return symbolsUpTo(hashed);
    }

    // Checks the symbols from the first unchecked one up to `count`, as the loader reads them.
    bool symbolsUpTo(std::uint64_t count) {
        // Reads just the part not yet checked. With 40 symbols done, a relocation naming symbol 42
        // asks for 43, so symbols 40 to 42 are read. A smaller count costs nothing, which matters
        // as this is called for each relocation.
        if (count <= m_symbolCount) return true;
        std::vector<Sym> symbols;
        if (!m_image.readTable(*m_dynamic.value(DT_SYMTAB) + m_symbolCount * sizeof(Sym),
                               count - m_symbolCount, symbols))
            return fail("its symbol table lies outside the file's loadable segments");
        // A name offset of 0 means that the symbol has no name, so there is nothing to look up.
        for (const Sym& symbol : symbols)
            if (symbol.st_name != 0 && !isString(symbol.st_name))
                return fail("a symbol's name lies outside its string table");
        m_symbolCount = count;
        return true;
    }

    // The table is two counts, then the buckets, then one chain entry per symbol; the chain count
    // therefore serves as the number of symbols.
    bool sysvHash(std::uint64_t address) {
        std::uint32_t counts[2] = {};
        if (!m_image.read(address, counts, sizeof counts))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint32_t buckets = counts[0];
        const std::uint32_t chains = counts[1];
        std::vector<std::uint32_t> table;
        if (buckets == 0) return fail("its symbol hash table has no buckets");
        // Buckets and chains are read as one array because both hold symbol indexes with the same
        // upper limit. The sum is made in 64 bits, where two 32-bit counts cannot overflow.
        if (!m_image.readTable(address + sizeof counts, std::uint64_t{buckets} + chains, table))
            return fail("its symbol hash table lies outside the file's loadable segments");
        // Index 0, which ends a chain, has to pass as well, so a table with no chain entries at
        // all is refused here.
        for (const std::uint32_t index : table)
            if (index >= chains) return fail("its symbol hash table names symbols it has not");
        m_symbolCount = std::max<std::uint64_t>(m_symbolCount, chains);
        return true;
    }

    // This kind of table does not state how many symbols there are. The count comes from following
    // each bucket's chain to its end and taking the highest index reached.
    bool gnuHash(std::uint64_t address) {
        std::uint32_t header[4] = {};  // buckets, first hashed symbol, filter words, shift
        if (!m_image.read(address, header, sizeof header))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint32_t buckets = header[0];
        const std::uint32_t first = header[1];
        const std::uint32_t words = header[2];
        if (buckets == 0) return fail("its symbol hash table has no buckets");
        // A lookup picks its filter word by masking with words - 1, which works only for a power
        // of two.
        if (words == 0 || (words & (words - 1)) != 0)
            return fail("its symbol hash table's filter is not a power of two words long");
        // The filter's words are pointer-sized, the buckets and chains 4 bytes each. In a 64-bit
        // build with 2 filter words and 4 buckets, the buckets start at 16 + 16 = 32 bytes from
        // the table and the chains at 32 + 16 = 48.
        const std::uint64_t bucketsAt =
            address + sizeof header + std::uint64_t{words} * sizeof(std::uintptr_t);
        std::vector<std::uint32_t> table;
        if (!m_image.readTable(bucketsAt, buckets, table))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint64_t chainsAt = bucketsAt + std::uint64_t{buckets} * 4;
        // Symbols below `first` are in the symbol table but not hashed, so they count even when
        // all buckets are empty.
        std::uint64_t count = first;
        std::uint64_t walked = 0;
        for (const std::uint32_t start : table) {
            if (start == 0) continue;
            // Chain words are numbered from `first`; a lower start would make index - first wrap
            // to a huge offset.
            if (start < first) return fail("its symbol hash table names symbols it has not");
            // The lowest bit of a chain word marks the end of its chain. With first = 10 and start
            // = 12, the word for symbol 12 is at chainsAt + 8; if it is even and the next one odd,
            // the chain ends at symbol 13 and count becomes 14.
            for (std::uint64_t index = start;; ++index) {
                std::uint32_t hash = 0;
                // `walked` runs on across the buckets, so the limit covers the whole table and not
                // each chain alone.
                if (++walked > kMostHashedSymbols)
                    return fail("its symbol hash table's chains do not end");
                if (!m_image.read(chainsAt + (index - first) * 4, &hash, sizeof hash))
                    return fail("its symbol hash table lies outside the file's loadable segments");
                count = std::max(count, index + 1);
                if ((hash & 1u) != 0) break;
            }
        }
        m_symbolCount = std::max(m_symbolCount, count);
        return true;
    }

    // A relocation writes an address at its offset: inside the memory of a segment that is
    // writable, or of any segment when the library asks for its text to be relocated.
    bool target(std::uint64_t offset, std::uint64_t symbol) {
        // Undefined symbols need not be hashed: those past the hashed ones are read as well.
        if (symbol > Image::kLargestTable / sizeof(Sym))
            return fail("a relocation names a symbol outside its symbol table");
        // Indexes start at 0, so naming symbol 5 needs 6 symbols. This also checks the names of
        // symbols that the hash tables did not reveal.
        if (!symbolsUpTo(symbol + 1)) return false;
        const Phdr* load = m_image.holding(offset, sizeof(std::uintptr_t));
        // A library can ask for text relocations in two ways, by a tag of its own or by a bit in
        // DT_FLAGS; either is enough. A missing DT_FLAGS counts as no bits set.
        const bool textRelocations =
            m_dynamic.has(DT_TEXTREL) || (m_dynamic.value(DT_FLAGS).value_or(0) & DF_TEXTREL) != 0;
        if (load == nullptr || (!textRelocations && (load->p_flags & PF_W) == 0))
            return fail("a relocation writes outside the library's writable segments");
        return true;
    }

    // The size must be a whole number of entries: with 24-byte entries 72 bytes are three, while
    // 80 bytes are refused. Each entry then goes through target, which may extend the checked part
    // of the symbol table.
    template <typename Entry>
    bool relocationTable(std::uint64_t address, std::uint64_t size, const char* what) {
        std::vector<Entry> entries;
        if (size % sizeof(Entry) != 0 || !m_image.readTable(address, size / sizeof(Entry), entries))
            return fail(std::string("its ") + what + " lie outside the file's loadable segments");
        for (const Entry& entry : entries)
            if (!target(entry.r_offset, symbolOf(entry.r_info))) return false;
        return true;
    }

    // The symbol's index shares r_info with the relocation type, and the split depends on the
    // class: the upper 32 bits in 64-bit files, the bits above the lowest 8 in 32-bit ones. In a
    // 32-bit file 0x0506 names symbol 5.
    static std::uint64_t symbolOf(std::uint64_t info) {
#if UINTPTR_MAX > 0xffffffffu
        return ELF64_R_SYM(info);
#else
        return ELF32_R_SYM(info);
#endif
    }

    bool relocations(std::int64_t tableTag, std::int64_t sizeTag, std::int64_t entryTag,
                     std::uint64_t entrySize, const char* what) {
        const auto table = m_dynamic.value(tableTag);
        // A library without this table simply has no such relocations, which is no damage.
        if (!table) return true;
        if (kOwnRelocations != DT_NULL && tableTag != kOwnRelocations)
            return fail("it has relocations of a kind this machine's loader does not apply");
        // Unlike DT_SYMENT, the entry size must be present: a missing value compares unequal and
        // is refused. A missing table size, by contrast, is taken as 0 entries below.
        if (m_dynamic.value(entryTag) != entrySize)
            return fail("its relocations' entries are not " + std::to_string(entrySize) + " bytes");
        const std::uint64_t size = m_dynamic.value(sizeTag).value_or(0);
        return tableTag == DT_RELA ? relocationTable<Rela>(*table, size, what)
                                   : relocationTable<Rel>(*table, size, what);
    }

    bool procedureRelocations() {
        const auto table = m_dynamic.value(DT_JMPREL);
        if (!table) return true;
        // The value of DT_PLTREL is itself a tag, DT_REL or DT_RELA, and says which entry layout
        // the DT_JMPREL table has. Without it the table cannot be read, so a missing value is
        // refused.
        const auto kind = m_dynamic.value(DT_PLTREL);
        if (!kind || (*kind != DT_REL && *kind != DT_RELA) ||
            (kOwnRelocations != DT_NULL && static_cast<std::int64_t>(*kind) != kOwnRelocations))
            return fail(
                "it has procedure relocations of a kind this machine's loader does not apply");
        const std::uint64_t size = m_dynamic.value(DT_PLTRELSZ).value_or(0);
        return *kind == DT_RELA ? relocationTable<Rela>(*table, size, "procedure relocations")
                                : relocationTable<Rel>(*table, size, "procedure relocations");
    }

    bool initAndFini() {
        for (const std::int64_t tag : {DT_INIT, DT_FINI}) {
            const auto address = m_dynamic.value(tag);
            if (!address) continue;
            // The loader calls these addresses, so the first byte of each must lie in an
            // executable segment.
            const Phdr* load = m_image.holding(*address, 1);
            if (load == nullptr || (load->p_flags & PF_X) == 0)
                return fail("its initialisation or finalisation code lies outside its code");
        }
        const std::pair<std::int64_t, std::int64_t> arrays[] = {
            {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
            {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
            {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
        for (const auto& [tableTag, sizeTag] : arrays) {
            const auto table = m_dynamic.value(tableTag);
            if (!table) continue;
            // Each array holds pointers, so with 8-byte pointers a size of 24 is three functions
            // and 20 is refused. The array is looked for in memory, not in the file's bytes, and
            // must lie within one segment.
            const std::uint64_t size = m_dynamic.value(sizeTag).value_or(0);
            if (size % sizeof(std::uintptr_t) != 0 || m_image.holding(*table, size) == nullptr)
                return fail(
                    "its initialisation or finalisation functions lie outside its segments");
        }
        return true;
    }

    // The version records the loader walks, each record's next one at an offset from it, and
    // the version index of every symbol, which the loader looks up unchecked.
    bool versions() {
        // Indexes 0 and 1 are reserved for local and unversioned global symbols and need no
        // record, so they are allowed from the start. Needed and defined versions share one
        // numbering, which is why both walks raise the same maximum.
        std::uint64_t highest = 1;
        if (const auto needed = m_dynamic.value(DT_VERNEED);
            needed && !neededVersions(*needed, highest))
            return false;
        if (const auto defined = m_dynamic.value(DT_VERDEF);
            defined && !definedVersions(*defined, highest))
            return false;
        const auto indexes = m_dynamic.value(DT_VERSYM);
        if (!indexes) return true;
        std::vector<std::uint16_t> table;
        // Holds one index per symbol, in the symbol table's order, so the symbols that relocations
        // added are covered too.
        if (!m_image.readTable(*indexes, m_symbolCount, table))
            return fail("its symbol versions lie outside the file's loadable segments");
        // The top bit is a flag that hides the symbol, not part of the number: 0x8003 is version
        // 3.
        for (const std::uint16_t index : table)
            if ((index & 0x7fffu) > highest)
                return fail("a symbol names a version the library does not define or need");
        return true;
    }

    // Two nested lists: one record per library, and under it one per version needed from that
    // library. `records` counts both kinds together against the limit.
    bool neededVersions(std::uint64_t address, std::uint64_t& highest) {
        std::size_t records = 0;
        for (;;) {
            Elf64_Verneed need{};  // the same layout in both classes
            if (++records > kMostVersionRecords || !m_image.read(address, &need, sizeof need))
                return fail("its needed versions lie outside the file's loadable segments");
            if (!isString(need.vn_file))
                return fail("a needed version's library name lies outside its string table");
            // Offsets count from the record that holds them. A library record at 0x500 with vn_aux
            // 16 has its first version at 0x510, and a vna_next of 16 there leads to 0x520. A next
            // offset of 0 ends either list.
            std::uint64_t aux = address + need.vn_aux;
            for (;;) {
                Elf64_Vernaux version{};
                if (++records > kMostVersionRecords || !m_image.read(aux, &version, sizeof version))
                    return fail("its needed versions lie outside the file's loadable segments");
                if (!isString(version.vna_name))
                    return fail("a needed version's name lies outside its string table");
                highest = std::max<std::uint64_t>(highest, version.vna_other & 0x7fffu);
                if (version.vna_next == 0) break;
                aux += version.vna_next;
            }
            if (need.vn_next == 0) return true;
            address += need.vn_next;
        }
    }

    bool definedVersions(std::uint64_t address, std::uint64_t& highest) {
        std::size_t records = 0;
        for (;;) {
            Elf64_Verdef definition{};  // the same layout in both classes
            if (++records > kMostVersionRecords ||
                !m_image.read(address, &definition, sizeof definition))
                return fail("its defined versions lie outside the file's loadable segments");
            highest = std::max<std::uint64_t>(highest, definition.vd_ndx & 0x7fffu);
            // The first name entry is the version's own name, and it is the one checked; a record
            // with no entries has no name to look up.
            if (definition.vd_cnt > 0) {
                Elf64_Verdaux name{};
                if (!m_image.read(address + definition.vd_aux, &name, sizeof name))
                    return fail("its defined versions lie outside the file's loadable segments");
                if (!isString(name.vda_name))
                    return fail("a defined version's name lies outside its string table");
            }
            if (definition.vd_next == 0) return true;
            address += definition.vd_next;
        }
    }

    const Image& m_image;
    const Dynamic& m_dynamic;
    // Filled by strings; until then isString finds nothing in it.
    std::vector<char> m_strings;
    std::uint64_t m_symbolCount = 0;  // the symbols checked: those hashed, then up to the last
                                      // one a relocation names
    std::string m_damage;
};

// Tags whose value is an offset into the string table. Some of them, such as DT_NEEDED, can occur
// many times while the map keeps one value per tag, so readDynamic also lists each of their values
// in `names`.
bool isStringTag(std::int64_t tag) {
    return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH ||
           tag == DT_AUXILIARY || tag == DT_FILTER;
}

// Reads the dynamic section at `address` as the loader does, entry by entry up to DT_NULL,
// which must come before the section's end.
std::optional<Dynamic> readDynamic(const Image& image, std::uint64_t address, std::uint64_t size) {
    Dynamic dynamic;
    // An incomplete entry at the end is not counted: 408 bytes hold 25 entries of 16 bytes, and
    // the last 8 are left out.
    const std::uint64_t entries = std::min<std::uint64_t>(size / sizeof(Dyn), kMostDynamicEntries);
    // Reading 64 entries at a time avoids a system call for each one. The last chunk may be
    // shorter, so that nothing past the section is read.
    std::vector<Dyn> chunk(64);
    for (std::uint64_t done = 0; done < entries;) {
        const std::uint64_t count = std::min<std::uint64_t>(chunk.size(), entries - done);
        if (!image.read(address + done * sizeof(Dyn), chunk.data(), count * sizeof(Dyn)))
            return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto tag = static_cast<std::int64_t>(chunk[i].d_tag);
            if (tag == DT_NULL) return dynamic;
            const auto value = static_cast<std::uint64_t>(chunk[i].d_un.d_val);
            dynamic.values[tag] = value;
            if (isStringTag(tag)) dynamic.names.push_back(value);
        }
        done += count;
    }
    // No DT_NULL turned up within the section or the limit. The caller gets the same empty result
    // as for a failed read.
    return std::nullopt;
}

// value & (value - 1) clears the lowest set bit: 4096 & 4095 is 0, but 6 & 5 is 4. Zero would pass
// that test, so it is excluded first.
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
        if (vaddr + memsz < vaddr)
            return "is damaged: a loadable segment ends past the address space";
        // Address and file offset must be equal modulo the page size, or the page cannot be
        // mapped: 0x3DE8 and 0x2DE8 differ by 0x1000 and pass with 4096-byte pages. An offset
        // above the address wraps the subtraction, which does not change the remainder for a power
        // of two. A p_align of 0 or 1 asks for no alignment beyond the page.
        if ((load.p_align > 1 && (!isPowerOfTwo(load.p_align) || load.p_align % page != 0)) ||
            (vaddr - load.p_offset) % page != 0 ||
            (load.p_align > 1 && (vaddr - load.p_offset) % load.p_align != 0))
            return "is damaged: a loadable segment is not aligned to the page size";
        // A segment may begin exactly where the one before it ends.
        if (!first && vaddr < previousEnd)
            return "is damaged: its loadable segments overlap or are out of order";
        previousEnd = vaddr + memsz;
        first = false;
    }
    return {};
}

// The checks past the identification bytes, on a header of this build's class and order.
LibraryFileVerdict checkHeaders(int fd, const std::string& path, std::uint64_t size) {
    Ehdr header{};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0))
        return verdict(Kind::Broken, path, truncatedHeader(size));
    if (header.e_type != ET_DYN)
        return verdict(Kind::Broken, path,
                       "is not a shared library: it is " + typeName(header.e_type));
    // PN_XNUM says that the real number of program headers is stored elsewhere in the file; such
    // files are not followed there but refused.
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return verdict(Kind::Broken, path,
                       "is damaged: its ELF header has no usable program headers");
    const std::uint64_t headersEnd =
        static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(Phdr);
    // e_phoff is tested by itself as well, because a value near 2^64 could wrap the sum to a small
    // headersEnd.
    if (header.e_phoff > size || headersEnd > size)
        return verdict(Kind::Broken, path, truncatedAt("program headers", headersEnd, size));

    std::vector<Phdr> segments(header.e_phnum);
    // The size test has already passed, so a failure here is a read error or a file that has
    // become shorter since.
    if (!readAt(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff))
        return verdict(Kind::Broken, path, "cannot be read");
    std::vector<Phdr> loads;
    std::vector<Phdr> dynamics;
    std::uint64_t loadEnd = 0;
    for (const Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        (segment.p_type == PT_LOAD ? loads : dynamics).push_back(segment);
        const std::uint64_t offset = segment.p_offset;
        const std::uint64_t length = segment.p_filesz;
        // An end past 2^64 is past any file.
        const std::uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
        // Keeps the furthest byte needed by any loadable or dynamic segment, so a single
        // comparison with the file's size finds a truncated file.
        if (end > loadEnd) loadEnd = end;
    }
    if (loads.empty())
        return verdict(Kind::Broken, path, "is not a shared library: it has nothing to load");
    if (loadEnd > size)
        return verdict(Kind::Broken, path, truncatedAt("loadable segments", loadEnd, size));
    if (std::string damage = checkLoads(loads); !damage.empty())
        return verdict(Kind::Broken, path, damage);

    if (dynamics.empty())
        return verdict(Kind::Broken, path, "is not a shared library: it has no dynamic section");
    if (dynamics.size() > 1)
        return verdict(Kind::Broken, path, "is damaged: it has more than one dynamic section");
    const Phdr& dynamicSegment = dynamics.front();
    // Takes over `loads`, which is why checkLoads has to run before this. `dynamicSegment` stays
    // valid because it refers into `dynamics`.
    const Image image(fd, std::move(loads));
    const Phdr* home = image.backing(dynamicSegment.p_vaddr, dynamicSegment.p_filesz);
    if (home == nullptr || dynamicSegment.p_filesz < sizeof(Dyn))
        return verdict(Kind::Broken, path,
                       "is damaged: its dynamic section lies outside the file's loadable segments");
    // The loader writes the relocated addresses into a dynamic section marked writable.
    if ((dynamicSegment.p_flags & PF_W) != 0 && (home->p_flags & PF_W) == 0)
        return verdict(Kind::Broken, path,
                       "is damaged: its dynamic section is marked writable but lies in a "
                       "read-only segment");
    const std::optional<Dynamic> dynamic =
        readDynamic(image, dynamicSegment.p_vaddr, dynamicSegment.p_filesz);
    if (!dynamic) return verdict(Kind::Broken, path, "is damaged: its dynamic section has no end");
    if (std::string damage = DynamicCheck(image, *dynamic).run(); !damage.empty())
        return verdict(Kind::Broken, path, damage);
    return {};
}

}  // namespace

OpenFile::~OpenFile() {
    if (m_fd >= 0) close(m_fd);
}

// The source is left with -1, so that exactly one of the two objects closes the descriptor.
OpenFile::OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor and then store
    // its number again.
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// For callers that want just the verdict: the descriptor of a usable file is closed on return.
LibraryFileVerdict checkLibraryFile(const std::string& path) {
    OpenFile checked;
    return checkLibraryFile(path, checked);
}

// `checked` is emptied first, so that after a failed check it does not still hold a file from an
// earlier call.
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
    // The path may have come to name another file between stat and open, so the type is tested
    // again on the descriptor. This call also refreshes `status`, from which the size is taken.
    if (fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
        return verdict(Kind::Broken, path, "is not a regular file");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size == 0) return verdict(Kind::Broken, path, "is empty");

    // 20 bytes reach just past e_machine: 16 of identification, 2 of type and 2 of machine.
    unsigned char ident[20] = {};
    // The result is kept and not acted on at once, so that a short file gets the fitting message.
    // A 10-byte text file has no ELF header; a 10-byte file that starts with the ELF magic is
    // truncated.
    const bool whole = readAt(file.fd(), ident, sizeof ident, 0);
    if (size < SELFMAG || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return verdict(Kind::Broken, path, "is not a shared library: it has no ELF header");
    if (!whole) return verdict(Kind::Broken, path, truncatedHeader(size));

    const std::uint16_t machine = machineOf(ident);
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64)
        return verdict(Kind::Broken, path, "is damaged: its ELF class is unknown");
    // Comes before the full header is read, whose layout depends on the class. The verdict is
    // OtherMachine and not Broken, so that findLibraryFile goes on looking past it.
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
    LibraryFileVerdict found = checkHeaders(file.fd(), path, size);
    // Any other verdict leaves `file` here, to be closed on return.
    if (found.kind == Kind::Usable) checked = std::move(file);
    return found;
}

namespace {

// A candidate that is there but cannot be read: the loader passes it over as if it were
// missing, and then says only "No such file or directory".
bool isThereButUnreadable(int error) {
    // These two errors mean that nothing is at the path. Others, such as EACCES, mean that
    // something may be there, and the user should hear about it.
    return error != ENOENT && error != ENOTDIR;
}

}  // namespace

// Has three outcomes: the path with its open, checked file; a reason alone, when a candidate was
// found but cannot be used; or nothing at all, when no candidate exists.
LibraryLookup findLibraryFile(const std::string& fileName,
                              const std::vector<std::string>& directories) {
    auto take = [](LibraryFileVerdict found, const std::string& path, OpenFile file) {
        if (found.kind == Kind::Usable) return LibraryLookup{path, {}, std::move(file)};
        return LibraryLookup{{}, std::move(found.reason), {}};
    };
    // A name with a slash is a path of its own, and `directories` is not searched for it, which is
    // also how dlopen treats such names.
    if (fileName.find('/') != std::string::npos) {
        OpenFile file;
        LibraryFileVerdict found = checkLibraryFile(fileName, file);
        if (found.kind == Kind::Unreadable) {
            if (isThereButUnreadable(found.error)) return {{}, std::move(found.reason), {}};
            // The loader's own words say best why a named file is not there.
            return {};
        }
        return take(std::move(found), fileName, std::move(file));
    }
    // Holds the reason for the first candidate passed over; later ones do not replace it. It is
    // returned only if the search ends without a usable or broken file.
    std::string passedOver;
    for (const std::string& directory : directories) {
        // An empty entry stands for the current directory: "" and "libx.so" give "./libx.so", not
        // "/libx.so".
        const std::string path =
            (directory.empty() ? std::string(".") : directory) + "/" + fileName;
        OpenFile file;
        LibraryFileVerdict found = checkLibraryFile(path, file);
        if (found.kind == Kind::Unreadable && !isThereButUnreadable(found.error)) continue;
        if (found.kind == Kind::Unreadable || found.kind == Kind::OtherMachine) {
            if (passedOver.empty()) passedOver = std::move(found.reason);
            continue;
        }
        // Both a usable and a broken file end the search. If the first directory holds a library
        // for another machine, the second a truncated one and the third a good one, the result is
        // the truncation reason from the second.
        return take(std::move(found), path, std::move(file));
    }
    return {{}, passedOver, {}};
}

}  // namespace device_link
