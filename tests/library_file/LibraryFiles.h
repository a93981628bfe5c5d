#pragma once
// Library files for the tests of the check and of the binding that uses it: the good test D2XX
// library, copies of it cut short or patched as damage would leave it, and a scratch folder for
// each suite to put them in.

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibraryFileCheck.h"
#include "RowName.h"

namespace library_file_test {

namespace fs = std::filesystem;
using Kind = library_file::LibraryFileVerdict::Kind;
using Bytes = std::vector<char>;
// Rows print as their names.
using test_support::PrintTo;

inline const fs::path kGoodLibrary = fs::path(VELMORA_TEST_D2XX_DIR) / "FTD2XX.DLL";

inline Bytes goodBytes() {
    std::ifstream in(kGoodLibrary, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Elf64_Ehdr& headerOf(Bytes& bytes) {
    return *reinterpret_cast<Elf64_Ehdr*>(bytes.data());
}

inline Elf64_Phdr& segmentOf(Bytes& bytes, std::size_t index) {
    return *reinterpret_cast<Elf64_Phdr*>(bytes.data() + headerOf(bytes).e_phoff +
                                          index * sizeof(Elf64_Phdr));
}

// Where the good file's loadable segments end; past it lie only the sections the loader skips.
inline std::size_t loadEnd() {
    Bytes bytes = goodBytes();
    std::size_t end = 0;
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i) {
        const Elf64_Phdr& segment = segmentOf(bytes, i);
        if (segment.p_type == PT_LOAD) end = std::max(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

inline Bytes firstBytes(std::size_t count) {
    Bytes bytes = goodBytes();
    bytes.resize(count);
    return bytes;
}

inline Bytes patched(const std::function<void(Bytes&)>& patch) {
    Bytes bytes = goodBytes();
    patch(bytes);
    return bytes;
}

// The index of the `n`th program header of `type`.
inline std::size_t segmentIndex(Bytes& bytes, std::uint32_t type, std::size_t n = 0) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i)
        if (segmentOf(bytes, i).p_type == type && n-- == 0) return i;
    throw std::runtime_error("no such segment in the test library");
}

inline Elf64_Phdr& dynamicSegmentOf(Bytes& bytes) {
    return segmentOf(bytes, segmentIndex(bytes, PT_DYNAMIC));
}

// The loadable segment with the code.
inline Elf64_Phdr& codeSegmentOf(Bytes& bytes) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i)
        if (segmentOf(bytes, i).p_type == PT_LOAD && (segmentOf(bytes, i).p_flags & PF_X) != 0)
            return segmentOf(bytes, i);
    throw std::runtime_error("no code in the test library");
}

// The file offset of a virtual address of the good file.
inline std::size_t fileOffsetOf(Bytes& bytes, std::uint64_t address) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i) {
        const Elf64_Phdr& load = segmentOf(bytes, i);
        if (load.p_type == PT_LOAD && address >= load.p_vaddr &&
            address < load.p_vaddr + load.p_filesz)
            return load.p_offset + (address - load.p_vaddr);
    }
    throw std::runtime_error("address outside the test library's file");
}

// The dynamic section's entry of `tag`.
inline Elf64_Dyn& dynamicEntry(Bytes& bytes, std::int64_t tag) {
    auto* entry = reinterpret_cast<Elf64_Dyn*>(bytes.data() + dynamicSegmentOf(bytes).p_offset);
    for (; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == tag) return *entry;
    throw std::runtime_error("no such dynamic entry in the test library");
}

template <typename T>
inline T& at(Bytes& bytes, std::uint64_t address) {
    return *reinterpret_cast<T*>(bytes.data() + fileOffsetOf(bytes, address));
}

inline Bytes withDynamicEntry(std::int64_t tag, std::uint64_t value) {
    return patched([=](Bytes& b) { dynamicEntry(b, tag).d_un.d_val = value; });
}

inline constexpr std::uint64_t kFarAway = 0x7fff0000;

inline Bytes aarch64Bytes() {
    return patched([](Bytes& b) { headerOf(b).e_machine = EM_AARCH64; });
}

// The ELF header of a 32-bit i386 shared library, and nothing else.
inline Bytes i386Header() {
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_386;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

enum class Make { File, Directory, Fifo, Nothing };

struct Row {
    const char* name;
    std::function<Bytes()> bytes;
    Kind kind;
    const char* reason;  ///< a part of the reason; empty for a usable file
    Make make = Make::File;
};

// A scratch folder for each suite, and the rows' files in it.
template <typename Param>
class InScratchFolder : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        static int suites = 0;
        folder = fs::temp_directory_path() /
                 ("velmora-elf-" + std::to_string(getpid()) + "-" + std::to_string(++suites));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // Puts the row's file at folder/<name>/FTD2XX.DLL and returns its path.
    static fs::path make(const Row& row) {
        const fs::path directory = folder / row.name;
        fs::create_directories(directory);
        fs::path path = directory / "FTD2XX.DLL";
        switch (row.make) {
            case Make::File: {
                const Bytes bytes = row.bytes();
                std::ofstream(path, std::ios::binary)
                    .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                break;
            }
            case Make::Directory:
                fs::create_directory(path);
                break;
            case Make::Fifo:
                mkfifo(path.c_str(), 0600);
                break;
            case Make::Nothing:
                break;
        }
        return path;
    }

    inline static fs::path folder;
};

// Each row's file in a directory of its own, for the tests that hand the search directories.
template <typename Param>
class SearchIn : public InScratchFolder<Param> {
protected:
    static std::string directoryOf(const Row& row) {
        return InScratchFolder<Param>::make(row).parent_path().string();
    }
};

inline Bytes truncatedAt3000() {
    return firstBytes(3000);
}

// Files the search tests put in directories of their own.
inline const Row kGood{"SearchGood", goodBytes, Kind::Usable, ""};
inline const Row kAarch64{"SearchAarch64", aarch64Bytes, Kind::OtherMachine, ""};
inline const Row kTruncated{"SearchTruncated", truncatedAt3000, Kind::Broken, ""};
inline const Row kNone{"SearchNone", nullptr, Kind::Unreadable, "", Make::Nothing};

}  // namespace library_file_test
