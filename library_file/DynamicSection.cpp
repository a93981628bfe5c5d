/*
 * Walks a library's dynamic section and the tables it names as the loader would, and returns the
 * first damage found as text, or an empty text. checkDynamicSection places the section in a
 * loadable segment, readDynamic gathers its entries into a Dynamic, and DynamicCheck then follows
 * the addresses in it, reading the file through Image. The checks share state, so their order
 * counts: the string table read first serves the later name checks, and the symbol count taken
 * from the hash tables grows with the relocations before it sizes the version table.
 */
#include "DynamicSection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace library_file {

namespace {

// What the dynamic section tells the loader, by tag.
struct Dynamic {
    // An absent tag gives nullopt and not 0, so callers can tell a table that is not there from a
    // value of zero.
    std::optional<std::uint64_t> value(std::int64_t tag) const {
        const auto found = values.find(tag);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool has(std::int64_t tag) const { return values.contains(tag); }
    std::map<std::int64_t, std::uint64_t> values;  // the last entry of each tag, as the loader
    std::vector<std::uint64_t> names;              // DT_NEEDED, DT_SONAME, ...: string offsets
};

// Ceilings on how far a walk may go; passing one is reported as damage. The last is 1048576 chain
// words, counted over all buckets together.
constexpr std::size_t kMostDynamicEntries = 65536;
constexpr std::size_t kMostVersionRecords = 4096;
constexpr std::uint64_t kMostHashedSymbols = std::uint64_t{1} << 20;

// The checks on what the dynamic section points the loader to. `damage` is set to what is
// wrong; the result is false then.
class DynamicCheck {
public:
    DynamicCheck(const Image& image, const Dynamic& dynamic) : m_image(image), m_dynamic(dynamic) {}

    // The order is fixed: isString() needs the table strings() loads, target() needs the symbol
    // table address symbols() has made sure of, and versions() needs the symbol count after both
    // kinds of relocation and the procedure relocations have extended it.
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
    // Returns false so that a check can record its message and leave in one statement; callers
    // pass the false on without touching the message.
    bool fail(std::string what) {
        m_damage = "is damaged: " + std::move(what);
        return false;
    }

    bool strings() {
        const auto table = m_dynamic.value(DT_STRTAB);
        const auto size = m_dynamic.value(DT_STRSZ);
        if (!table || !size || *size == 0) return fail("its dynamic section names no string table");
        if (!m_image.readTable(*table, *size, m_strings))
            return fail("its string table lies outside the file's loadable segments");
        // The name offsets could not be checked while the section was being read, because the
        // string table's own entry may come after them.
        for (const std::uint64_t name : m_dynamic.names)
            if (!isString(name))
                return fail("a name in its dynamic section lies outside its string table");
        return true;
    }

    // A string counts only if its terminating zero is inside the table too. With a table of 10
    // bytes, offset 8 needs a zero at byte 8 or 9, and offset 10 fails the first test, which also
    // keeps the subtraction from wrapping.
    bool isString(std::uint64_t offset) const {
        return offset < m_strings.size() &&
               std::memchr(m_strings.data() + offset, '\0', m_strings.size() - offset) != nullptr;
    }

    bool symbols() {
        const auto table = m_dynamic.value(DT_SYMTAB);
        if (!table) return fail("its dynamic section names no symbol table");
        // The entry size may be left out, but if given it must match, since the table is read as
        // an array of Sym.
        if (const auto entry = m_dynamic.value(DT_SYMENT); entry && *entry != sizeof(Sym))
            return fail("its symbol table's entries are not " + std::to_string(sizeof(Sym)) +
                        " bytes");
        // The dynamic section gives no symbol count, so it is derived from the hash tables. Until
        // the reset below, m_symbolCount holds the larger count of the tables present, not a
        // number of checked symbols.
        m_symbolCount = 0;
        const bool gnu = m_dynamic.has(DT_GNU_HASH);
        if (!gnu && !m_dynamic.has(DT_HASH))
            return fail("its dynamic section names no symbol hash table");
        if (gnu && !gnuHash(*m_dynamic.value(DT_GNU_HASH))) return false;
        if (m_dynamic.has(DT_HASH) && !sysvHash(*m_dynamic.value(DT_HASH))) return false;
        const std::uint64_t hashed = m_symbolCount;
        // Back to zero, since no symbol has been checked yet; otherwise symbolsUpTo() would return
        // at once and skip the hashed ones.
        m_symbolCount = 0;
        return symbolsUpTo(hashed);
    }

    // Checks the symbols from the first unchecked one up to `count`, as the loader reads them.
    bool symbolsUpTo(std::uint64_t count) {
        // Symbols below m_symbolCount are done, so repeated calls from target() read just the new
        // ones. With 30 checked, a call for 41 reads entries 30 to 40.
        if (count <= m_symbolCount) return true;
        std::vector<Sym> symbols;
        if (!m_image.readTable(*m_dynamic.value(DT_SYMTAB) + m_symbolCount * sizeof(Sym),
                               count - m_symbolCount, symbols))
            return fail("its symbol table lies outside the file's loadable segments");
        // Name offset 0 means the symbol has no name and needs no string.
        for (const Sym& symbol : symbols)
            if (symbol.st_name != 0 && !isString(symbol.st_name))
                return fail("a symbol's name lies outside its string table");
        m_symbolCount = count;
        return true;
    }

    bool sysvHash(std::uint64_t address) {
        std::uint32_t counts[2] = {};
        if (!m_image.read(address, counts, sizeof counts))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint32_t buckets = counts[0];
        const std::uint32_t chains = counts[1];
        std::vector<std::uint32_t> table;
        if (buckets == 0) return fail("its symbol hash table has no buckets");
        // The buckets and the chains lie back to back after the two counts, so one read takes
        // both: 3 buckets and 10 chains make 13 words. The sum is widened to 64 bits so that it
        // cannot wrap.
        if (!m_image.readTable(address + sizeof counts, std::uint64_t{buckets} + chains, table))
            return fail("its symbol hash table lies outside the file's loadable segments");
        for (const std::uint32_t index : table)
            if (index >= chains) return fail("its symbol hash table names symbols it has not");
        // The chain array has one word for each symbol, so its length is the symbol count.
        m_symbolCount = std::max<std::uint64_t>(m_symbolCount, chains);
        return true;
    }

    bool gnuHash(std::uint64_t address) {
        std::uint32_t header[4] = {};  // buckets, first hashed symbol, filter words, shift
        if (!m_image.read(address, header, sizeof header))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint32_t buckets = header[0];
        const std::uint32_t first = header[1];
        const std::uint32_t words = header[2];
        if (buckets == 0) return fail("its symbol hash table has no buckets");
        // The loader picks a filter word by masking with words - 1, which works only for a power
        // of two. 8 & 7 is 0 and passes; 12 & 11 is 8 and is refused.
        if (words == 0 || (words & (words - 1)) != 0)
            return fail("its symbol hash table's filter is not a power of two words long");
        const std::uint64_t bucketsAt =
            address + sizeof header + std::uint64_t{words} * sizeof(std::uintptr_t);
        std::vector<std::uint32_t> table;
        if (!m_image.readTable(bucketsAt, buckets, table))
            return fail("its symbol hash table lies outside the file's loadable segments");
        const std::uint64_t chainsAt = bucketsAt + std::uint64_t{buckets} * 4;
        // Symbols below the first hashed one are in no chain but still exist, so the count starts
        // there, even if all buckets are empty.
        std::uint64_t count = first;
        std::uint64_t walked = 0;
        for (const std::uint32_t start : table) {
            // A bucket holding 0 is empty. A start below the first hashed symbol would make index
            // - first wrap in the chain address.
            if (start == 0) continue;
            if (start < first) return fail("its symbol hash table names symbols it has not");
            for (std::uint64_t index = start;; ++index) {
                std::uint32_t hash = 0;
                if (++walked > kMostHashedSymbols)
                    return fail("its symbol hash table's chains do not end");
                // Chain words start at the first hashed symbol. With first 5, a bucket holding 7
                // starts at the third word, 8 bytes in; if its low bit is set the chain ends there
                // and the count becomes at least 8.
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
        // The symbol's index is one less than the count needed to cover it. This raises
        // m_symbolCount, so versions() will also ask for a version index for this symbol.
        if (!symbolsUpTo(symbol + 1)) return false;
        // The whole address-sized word has to fit in one segment. Memory size is what counts here,
        // so a target in zero-filled memory beyond the file's bytes is accepted.
        const Phdr* load = m_image.holding(offset, sizeof(std::uintptr_t));
        const bool textRelocations =
            m_dynamic.has(DT_TEXTREL) || (m_dynamic.value(DT_FLAGS).value_or(0) & DF_TEXTREL) != 0;
        if (load == nullptr || (!textRelocations && (load->p_flags & PF_W) == 0))
            return fail("a relocation writes outside the library's writable segments");
        return true;
    }

    template <typename Entry>
    bool relocationTable(std::uint64_t address, std::uint64_t size, const char* what) {
        std::vector<Entry> entries;
        // A size that is not a whole number of entries is refused before the division could round
        // it down.
        if (size % sizeof(Entry) != 0 || !m_image.readTable(address, size / sizeof(Entry), entries))
            return fail(std::string("its ") + what + " lie outside the file's loadable segments");
        for (const Entry& entry : entries)
            if (!target(entry.r_offset, symbolOf(entry.r_info))) return false;
        return true;
    }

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
        if (!table) return true;
        // A kOwnRelocations of DT_NULL turns this test off, and both kinds are then accepted.
        if (kOwnRelocations != DT_NULL && tableTag != kOwnRelocations)
            return fail("it has relocations of a kind this machine's loader does not apply");
        // A missing entry size compares unequal as well, so unlike DT_SYMENT it is required once
        // the table is there.
        if (m_dynamic.value(entryTag) != entrySize)
            return fail("its relocations' entries are not " + std::to_string(entrySize) + " bytes");
        // A missing size is taken as an empty table, whose address must still lie in a segment.
        const std::uint64_t size = m_dynamic.value(sizeTag).value_or(0);
        return tableTag == DT_RELA ? relocationTable<Rela>(*table, size, what)
                                   : relocationTable<Rel>(*table, size, what);
    }

    bool procedureRelocations() {
        const auto table = m_dynamic.value(DT_JMPREL);
        if (!table) return true;
        // Procedure relocations share one table tag for both kinds, so DT_PLTREL has to say which
        // entry type to read.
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
            // One byte is enough to show that the entry point is in an executable segment; the
            // length of the code is not known here.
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
            const std::uint64_t size = m_dynamic.value(sizeTag).value_or(0);
            // Only the place and size of the arrays are checked, not the function addresses in
            // them.
            if (size % sizeof(std::uintptr_t) != 0 || m_image.holding(*table, size) == nullptr)
                return fail(
                    "its initialisation or finalisation functions lie outside its segments");
        }
        return true;
    }

    // The version records the loader walks, each record's next one at an offset from it, and
    // the version index of every symbol, which the loader looks up unchecked.
    bool versions() {
        // Indexes 0 and 1 are reserved for local and global symbols, so they are valid without a
        // version record.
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
        if (!m_image.readTable(*indexes, m_symbolCount, table))
            return fail("its symbol versions lie outside the file's loadable segments");
        // The top bit only marks a version as hidden and is masked off: 0x8003 means version 3,
        // which passes if the highest index seen is 3 or more.
        for (const std::uint16_t index : table)
            if ((index & 0x7fffu) > highest)
                return fail("a symbol names a version the library does not define or need");
        return true;
    }

    bool neededVersions(std::uint64_t address, std::uint64_t& highest) {
        // One counter covers both loops, so a library entry with two versions uses three records
        // of the limit.
        std::size_t records = 0;
        for (;;) {
            Elf64_Verneed need{};  // the same layout in both classes
            if (++records > kMostVersionRecords || !m_image.read(address, &need, sizeof need))
                return fail("its needed versions lie outside the file's loadable segments");
            if (!isString(need.vn_file))
                return fail("a needed version's library name lies outside its string table");
            // Offsets count from the record that holds them, not from the table's start. The lists
            // end at a next offset of 0; the counts stored in the records are not consulted.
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
            // Only the first name record is read, the one with the version's own name; later ones
            // name the versions it inherits from.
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

    // Both are borrowed and must outlive the check.
    const Image& m_image;
    const Dynamic& m_dynamic;
    std::vector<char> m_strings;
    std::uint64_t m_symbolCount = 0;  // the symbols checked: those hashed, then up to the last
                                      // one a relocation names
    std::string m_damage;
};

bool isStringTag(std::int64_t tag) {
    return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH ||
           tag == DT_AUXILIARY || tag == DT_FILTER;
}

// Reads the dynamic section at `address` as the loader does, entry by entry up to DT_NULL,
// which must come before the section's end.
std::optional<Dynamic> readDynamic(const Image& image, std::uint64_t address, std::uint64_t size) {
    Dynamic dynamic;
    // Bytes left over after the last whole entry are ignored.
    const std::uint64_t entries = std::min<std::uint64_t>(size / sizeof(Dyn), kMostDynamicEntries);
    std::vector<Dyn> chunk(64);
    for (std::uint64_t done = 0; done < entries;) {
        // Reads up to 64 entries at a time without passing the section's end: 100 entries take a
        // read of 64 and one of 36.
        const std::uint64_t count = std::min<std::uint64_t>(chunk.size(), entries - done);
        if (!image.read(address + done * sizeof(Dyn), chunk.data(), count * sizeof(Dyn)))
            return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto tag = static_cast<std::int64_t>(chunk[i].d_tag);
            if (tag == DT_NULL) return dynamic;
            const auto value = static_cast<std::uint64_t>(chunk[i].d_un.d_val);
            // A repeated tag overwrites its value here, while names keeps the string offsets of
            // all its entries, as a library may need several others.
            dynamic.values[tag] = value;
            if (isStringTag(tag)) dynamic.names.push_back(value);
        }
        done += count;
    }
    // No DT_NULL came within the entries allowed.
    return std::nullopt;
}

}  // namespace

std::string checkDynamicSection(const Image& image, const Phdr& segment) {
    // The section has to be backed by the file, not merely by memory, because its entries are read
    // from there.
    const Phdr* home = image.backing(segment.p_vaddr, segment.p_filesz);
    if (home == nullptr || segment.p_filesz < sizeof(Dyn))
        return "is damaged: its dynamic section lies outside the file's loadable segments";
    // The loader writes the relocated addresses into a dynamic section marked writable.
    if ((segment.p_flags & PF_W) != 0 && (home->p_flags & PF_W) == 0)
        return "is damaged: its dynamic section is marked writable but lies in a read-only "
               "segment";
    const std::optional<Dynamic> dynamic = readDynamic(image, segment.p_vaddr, segment.p_filesz);
    if (!dynamic) return "is damaged: its dynamic section has no end";
    return DynamicCheck(image, *dynamic).run();
}

}  // namespace library_file
