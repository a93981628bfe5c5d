// Broken D2XX library files are told apart before the loader sees them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "D2xxLibrary.h"
#include "LibraryFileCheck.h"
#include "LibrarySearch.h"
#include "MappedFiles.h"
#include "RowName.h"
#include "SharedLibrary.h"

namespace {

namespace fs = std::filesystem;
using library_file::checkLibraryFile;
using library_file::findLibraryFile;
using Kind = library_file::LibraryFileVerdict::Kind;
using Bytes = std::vector<char>;

const fs::path kGoodLibrary = fs::path(VELMORA_TEST_D2XX_DIR) / "FTD2XX.DLL";

Bytes goodBytes() {
    std::ifstream in(kGoodLibrary, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Elf64_Ehdr& headerOf(Bytes& bytes) {
    return *reinterpret_cast<Elf64_Ehdr*>(bytes.data());
}

Elf64_Phdr& segmentOf(Bytes& bytes, std::size_t index) {
    return *reinterpret_cast<Elf64_Phdr*>(bytes.data() + headerOf(bytes).e_phoff +
                                          index * sizeof(Elf64_Phdr));
}

// Where the good file's loadable segments end; past it lie only the sections the loader skips.
std::size_t loadEnd() {
    Bytes bytes = goodBytes();
    std::size_t end = 0;
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i) {
        const Elf64_Phdr& segment = segmentOf(bytes, i);
        if (segment.p_type == PT_LOAD) end = std::max(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

Bytes firstBytes(std::size_t count) {
    Bytes bytes = goodBytes();
    bytes.resize(count);
    return bytes;
}

Bytes patched(const std::function<void(Bytes&)>& patch) {
    Bytes bytes = goodBytes();
    patch(bytes);
    return bytes;
}

// The index of the `n`th program header of `type`.
std::size_t segmentIndex(Bytes& bytes, std::uint32_t type, std::size_t n = 0) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i)
        if (segmentOf(bytes, i).p_type == type && n-- == 0) return i;
    throw std::runtime_error("no such segment in the test library");
}

Elf64_Phdr& dynamicSegmentOf(Bytes& bytes) {
    return segmentOf(bytes, segmentIndex(bytes, PT_DYNAMIC));
}

// The loadable segment with the code.
Elf64_Phdr& codeSegmentOf(Bytes& bytes) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i)
        if (segmentOf(bytes, i).p_type == PT_LOAD && (segmentOf(bytes, i).p_flags & PF_X) != 0)
            return segmentOf(bytes, i);
    throw std::runtime_error("no code in the test library");
}

// The file offset of a virtual address of the good file.
std::size_t fileOffsetOf(Bytes& bytes, std::uint64_t address) {
    for (std::size_t i = 0; i < headerOf(bytes).e_phnum; ++i) {
        const Elf64_Phdr& load = segmentOf(bytes, i);
        if (load.p_type == PT_LOAD && address >= load.p_vaddr &&
            address < load.p_vaddr + load.p_filesz)
            return load.p_offset + (address - load.p_vaddr);
    }
    throw std::runtime_error("address outside the test library's file");
}

// The dynamic section's entry of `tag`.
Elf64_Dyn& dynamicEntry(Bytes& bytes, std::int64_t tag) {
    auto* entry = reinterpret_cast<Elf64_Dyn*>(bytes.data() + dynamicSegmentOf(bytes).p_offset);
    for (; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == tag) return *entry;
    throw std::runtime_error("no such dynamic entry in the test library");
}

template <typename T>
T& at(Bytes& bytes, std::uint64_t address) {
    return *reinterpret_cast<T*>(bytes.data() + fileOffsetOf(bytes, address));
}

Bytes withDynamicEntry(std::int64_t tag, std::uint64_t value) {
    return patched([=](Bytes& b) { dynamicEntry(b, tag).d_un.d_val = value; });
}

constexpr std::uint64_t kFarAway = 0x7fff0000;

Bytes aarch64Bytes() {
    return patched([](Bytes& b) { headerOf(b).e_machine = EM_AARCH64; });
}

// The ELF header of a 32-bit i386 shared library, and nothing else.
Bytes i386Header() {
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

using test_support::PrintTo;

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

class LibraryFileCheck : public InScratchFolder<Row> {};

TEST_P(LibraryFileCheck, TellsWhatTheFileIsAndNamesIt) {
    const Row& row = GetParam();
    const fs::path path = make(row);

    const library_file::LibraryFileVerdict verdict = checkLibraryFile(path);

    EXPECT_EQ(verdict.kind, row.kind) << verdict.reason;
    if (row.kind == Kind::Usable) {
        EXPECT_EQ(verdict.reason, "");
        // The loader agrees.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        if (handle != nullptr) dlclose(handle);
    } else {
        EXPECT_EQ(verdict.reason.rfind(path.string() + " ", 0), 0u) << verdict.reason;
        EXPECT_NE(verdict.reason.find(row.reason), std::string::npos) << verdict.reason;
    }
}

const Row kRows[] = {
    {"Complete", goodBytes, Kind::Usable, ""},
    {"CutOnlyWhereTheLoaderDoesNotLook", [] { return firstBytes(loadEnd()); }, Kind::Usable, ""},
    {"Empty", [] { return Bytes{}; }, Kind::Broken, "is empty"},
    {"Text",
     [] {
         const std::string text = "#!/bin/sh\necho not a library\n";
         return Bytes(text.begin(), text.end());
     },
     Kind::Broken, "is not a shared library"},
    {"OnlyTheMagic", [] { return firstBytes(SELFMAG); }, Kind::Broken, "is truncated"},
    {"TruncatedInsideTheElfHeader", [] { return firstBytes(40); }, Kind::Broken, "is truncated"},
    {"TruncatedInsideTheProgramHeaders", [] { return firstBytes(sizeof(Elf64_Ehdr) + 70); },
     Kind::Broken, "is truncated: its program headers end"},
    {"TruncatedAt3000", [] { return firstBytes(3000); }, Kind::Broken,
     "is truncated: its loadable segments end"},
    {"TruncatedOneByteShortOfTheLastSegment", [] { return firstBytes(loadEnd() - 1); },
     Kind::Broken, "but the file has only"},
    {"SegmentOffsetPastTheEndOfAllFiles",
     [] {
         return patched([](Bytes& b) {
             for (std::size_t i = 0; i < headerOf(b).e_phnum; ++i)
                 if (segmentOf(b, i).p_type == PT_LOAD) segmentOf(b, i).p_offset = ~0ull;
         });
     },
     Kind::Broken, "is truncated"},
    {"BuiltForAarch64", aarch64Bytes, Kind::OtherMachine, "is built for aarch64"},
    {"ThirtyTwoBitI386", i386Header, Kind::OtherMachine, "is built for 32-bit i386"},
    {"UnknownClass", [] { return patched([](Bytes& b) { b[EI_CLASS] = 7; }); }, Kind::Broken,
     "ELF class is unknown"},
    {"OtherByteOrder", [] { return patched([](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }); },
     Kind::Broken, "the other byte order"},
    {"AProgram", [] { return patched([](Bytes& b) { headerOf(b).e_type = ET_EXEC; }); },
     Kind::Broken, "is not a shared library: it is a program"},
    {"NoProgramHeaders", [] { return patched([](Bytes& b) { headerOf(b).e_phnum = 0; }); },
     Kind::Broken, "no usable program headers"},
    {"ADirectory", nullptr, Kind::Broken, "is a directory", Make::Directory},
    {"AFifo", nullptr, Kind::Broken, "is not a regular file", Make::Fifo},
    {"Missing", nullptr, Kind::Unreadable, "cannot be opened", Make::Nothing},
    // Files that the loader maps, then follows into a crash or an abort.
    {"DynamicSectionOutsideEveryLoadableSegment",
     [] {
         return patched([](Bytes& b) {
             std::uint64_t end = 0;
             for (std::size_t i = 0; i < headerOf(b).e_phnum; ++i)
                 if (segmentOf(b, i).p_type == PT_LOAD)
                     end = std::max(end, segmentOf(b, i).p_vaddr + segmentOf(b, i).p_memsz);
             dynamicSegmentOf(b).p_vaddr = end + 0x10000;
         });
     },
     Kind::Broken, "its dynamic section lies outside the file's loadable segments"},
    {"DynamicSectionInTheCode",
     [] {
         return patched([](Bytes& b) {
             dynamicSegmentOf(b).p_vaddr = codeSegmentOf(b).p_vaddr;
             dynamicSegmentOf(b).p_offset = codeSegmentOf(b).p_offset;
         });
     },
     Kind::Broken, "its dynamic section is marked writable but lies in a read-only segment"},
    {"ReadOnlyDynamicSectionInTheCode",
     [] {
         return patched([](Bytes& b) {
             dynamicSegmentOf(b).p_vaddr = codeSegmentOf(b).p_vaddr;
             dynamicSegmentOf(b).p_offset = codeSegmentOf(b).p_offset;
             dynamicSegmentOf(b).p_flags &= ~static_cast<Elf64_Word>(PF_W);
         });
     },
     Kind::Broken, "is damaged"},
    {"DynamicSectionWithoutEnd",
     [] { return patched([](Bytes& b) { dynamicSegmentOf(b).p_filesz = 2 * sizeof(Elf64_Dyn); }); },
     Kind::Broken, "its dynamic section has no end"},
    {"NoDynamicSection",
     [] { return patched([](Bytes& b) { dynamicSegmentOf(b).p_type = PT_NULL; }); }, Kind::Broken,
     "it has no dynamic section"},
    {"OverlappingLoadableSegments",
     [] {
         return patched([](Bytes& b) {
             Elf64_Phdr& second = segmentOf(b, segmentIndex(b, PT_LOAD, 1));
             second.p_vaddr =
                 segmentOf(b, segmentIndex(b, PT_LOAD, 0)).p_vaddr + (second.p_offset % 0x1000);
         });
     },
     Kind::Broken, "its loadable segments overlap or are out of order"},
    {"LoadableSegmentsOutOfOrder",
     [] {
         return patched([](Bytes& b) {
             std::swap(segmentOf(b, segmentIndex(b, PT_LOAD, 0)),
                       segmentOf(b, segmentIndex(b, PT_LOAD, 1)));
         });
     },
     Kind::Broken, "its loadable segments overlap or are out of order"},
    {"LoadableSegmentOffPage",
     [] {
         return patched([](Bytes& b) { segmentOf(b, segmentIndex(b, PT_LOAD, 1)).p_vaddr += 8; });
     },
     Kind::Broken, "a loadable segment is not aligned to the page size"},
    {"MoreFileThanMemoryInASegment",
     [] {
         return patched([](Bytes& b) {
             Elf64_Phdr& load = segmentOf(b, segmentIndex(b, PT_LOAD, 1));
             load.p_memsz = load.p_filesz / 2;
         });
     },
     Kind::Broken, "holds more of the file than it has memory"},
    {"StringTableFarAway", [] { return withDynamicEntry(DT_STRTAB, kFarAway); }, Kind::Broken,
     "its string table lies outside the file's loadable segments"},
    {"StringTableLargerThanTheFile", [] { return withDynamicEntry(DT_STRSZ, 1ull << 40); },
     Kind::Broken, "its string table lies outside the file's loadable segments"},
    {"NeededLibraryNamedPastTheStrings",
     [] {
         return patched([](Bytes& b) {
             dynamicEntry(b, DT_NEEDED).d_un.d_val = dynamicEntry(b, DT_STRSZ).d_un.d_val + 100;
         });
     },
     Kind::Broken, "a name in its dynamic section lies outside its string table"},
    {"SymbolTableFarAway", [] { return withDynamicEntry(DT_SYMTAB, kFarAway); }, Kind::Broken,
     "its symbol table lies outside the file's loadable segments"},
    {"HashTableFarAway", [] { return withDynamicEntry(DT_GNU_HASH, kFarAway); }, Kind::Broken,
     "its symbol hash table lies outside the file's loadable segments"},
    {"HashTableWithoutBuckets",
     [] {
         return patched(
             [](Bytes& b) { at<std::uint32_t>(b, dynamicEntry(b, DT_GNU_HASH).d_un.d_ptr) = 0; });
     },
     Kind::Broken, "its symbol hash table has no buckets"},
    {"HashFilterOfThreeWords",
     [] {
         return patched([](Bytes& b) {
             (&at<std::uint32_t>(b, dynamicEntry(b, DT_GNU_HASH).d_un.d_ptr))[2] = 3;
         });
     },
     Kind::Broken, "filter is not a power of two"},
    {"RelocationEntriesOfAnotherSize", [] { return withDynamicEntry(DT_RELAENT, 16); },
     Kind::Broken, "its relocations' entries are not 24 bytes"},
    {"RelocationTableFarAway", [] { return withDynamicEntry(DT_RELA, kFarAway); }, Kind::Broken,
     "its relocations lie outside the file's loadable segments"},
    {"RelocationWritingIntoTheCode",
     [] {
         return patched([](Bytes& b) {
             at<Elf64_Rela>(b, dynamicEntry(b, DT_RELA).d_un.d_ptr).r_offset =
                 codeSegmentOf(b).p_vaddr;
         });
     },
     Kind::Broken, "a relocation writes outside the library's writable segments"},
    {"RelocationOfASymbolFarAway",
     [] {
         return patched([](Bytes& b) {
             auto& relocation = at<Elf64_Rela>(b, dynamicEntry(b, DT_JMPREL).d_un.d_ptr);
             relocation.r_info = ELF64_R_INFO(0x7fffffffu, ELF64_R_TYPE(relocation.r_info));
         });
     },
     Kind::Broken, "a relocation names a symbol outside its symbol table"},
    {"ProcedureRelocationsOfTheOtherKind", [] { return withDynamicEntry(DT_PLTREL, DT_REL); },
     Kind::Broken, "procedure relocations of a kind this machine's loader does not apply"},
    {"InitialisationOutsideTheCode", [] { return withDynamicEntry(DT_INIT, kFarAway); },
     Kind::Broken, "its initialisation or finalisation code lies outside its code"},
};

INSTANTIATE_TEST_SUITE_P(Files, LibraryFileCheck, ::testing::ValuesIn(kRows),
                         test_support::RowName());

// The search over several directories, as the loader searches them for a bare name.
template <typename Param>
class SearchIn : public InScratchFolder<Param> {
protected:
    static std::string directoryOf(const Row& row) {
        return InScratchFolder<Param>::make(row).parent_path().string();
    }
};

class LibrarySearch : public SearchIn<Row> {};

const Row kGood{"SearchGood", goodBytes, Kind::Usable, ""};
const Row kAarch64{"SearchAarch64", aarch64Bytes, Kind::OtherMachine, ""};
const Row kTruncated{"SearchTruncated", [] { return firstBytes(3000); }, Kind::Broken, ""};
const Row kNone{"SearchNone", nullptr, Kind::Unreadable, "", Make::Nothing};

TEST_F(LibrarySearch, PassesOverMissingFilesAndOtherMachinesFilesLikeTheLoader) {
    const std::string good = directoryOf(kGood);
    const library_file::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kNone), directoryOf(kAarch64), good});
    EXPECT_EQ(found.path, good + "/FTD2XX.DLL");
    EXPECT_EQ(found.problem, "");
}

TEST_F(LibrarySearch, WithOnlyAnotherMachinesFileSaysWhatItIs) {
    const library_file::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kNone), directoryOf(kAarch64)});
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(directoryOf(kAarch64) + "/FTD2XX.DLL is built for aarch64"),
              std::string::npos)
        << found.problem;
}

TEST_F(LibrarySearch, StopsAtABrokenFileAsTheLoaderWould) {
    const library_file::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kTruncated), directoryOf(kGood)});
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(directoryOf(kTruncated) + "/FTD2XX.DLL is truncated"),
              std::string::npos)
        << found.problem;
}

TEST_F(LibrarySearch, FindingNothingLeavesTheNameToTheLoader) {
    for (const auto& directories :
         {std::vector<std::string>{}, std::vector<std::string>{directoryOf(kNone)}}) {
        const library_file::LibraryLookup found = findLibraryFile("FTD2XX.DLL", directories);
        EXPECT_EQ(found.path, "");
        EXPECT_EQ(found.problem, "");
    }
    const library_file::LibraryLookup named =
        findLibraryFile(directoryOf(kNone) + "/FTD2XX.DLL", {directoryOf(kGood)});
    EXPECT_EQ(named.path, "");
    EXPECT_EQ(named.problem, "");
}

TEST_F(LibrarySearch, ANameWithASlashIsCheckedAsItStands) {
    const std::string truncated = directoryOf(kTruncated) + "/FTD2XX.DLL";
    EXPECT_NE(findLibraryFile(truncated, {directoryOf(kGood)}).problem.find("truncated"),
              std::string::npos);
    const std::string good = directoryOf(kGood) + "/FTD2XX.DLL";
    EXPECT_EQ(findLibraryFile(good, {}).path, good);
}

TEST_F(LibrarySearch, TheBindingReportsATruncatedFileInsteadOfLoadingIt) {
    const std::string truncated = directoryOf(kTruncated) + "/FTD2XX.DLL";
    std::optional<device_link::BindFailure> failure;
    device_link::D2xxLibrary d2xx(truncated,
                                  [&](const device_link::BindFailure& f) { failure = f; });

    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, "");
    EXPECT_EQ(
        failure->message().rfind(
            "Cannot load the D2XX library " + truncated + ": " + truncated + " is truncated", 0),
        0u)
        << failure->message();
    EXPECT_FALSE(binding_test::isMapped(truncated));
}

// A candidate that is there but that the loader cannot open is passed over by the loader,
// which then says only "No such file or directory"; the search says what it found.
struct Unopenable {
    const char* name;
    std::function<void(const fs::path&)> make;  // puts the candidate at the path
    const char* reason;
};

class UnopenableCandidate : public SearchIn<Unopenable> {};

// Runs `body` as an unprivileged user when this process is root, whom no mode keeps out;
// returns what it returned.
std::string asUnprivileged(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        std::string text = "could not become nobody";
        try {
            if (setgid(65534) == 0 && setuid(65534) == 0) text = body();
        } catch (...) {
            text = "threw";
        }
        const ssize_t written = write(pipe[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(pipe[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST_P(UnopenableCandidate, IsReportedWithItsReasonWhenNothingElseIsFound) {
    const Unopenable& row = GetParam();
    const fs::path directory = folder / row.name;
    fs::create_directories(directory);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path path = directory / "FTD2XX.DLL";
    row.make(path);

    const std::string none = directoryOf(kNone);
    const std::string problem = asUnprivileged([&] {
        return findLibraryFile("FTD2XX.DLL", {none, directory.string()}).problem;
    });
    EXPECT_EQ(problem, path.string() + " cannot be opened: " + row.reason);

    // A usable file further on is still taken, as the loader takes it.
    const std::string good = directoryOf(kGood);
    const std::string taken = asUnprivileged([&] {
        return findLibraryFile("FTD2XX.DLL", {directory.string(), good}).path;
    });
    EXPECT_EQ(taken, good + "/FTD2XX.DLL");
}

const Unopenable kUnopenable[] = {
    {"NoPermission",
     [](const fs::path& path) {
         const Bytes bytes = goodBytes();
         std::ofstream(path, std::ios::binary)
             .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         fs::permissions(path, fs::perms::none);
     },
     "Permission denied"},
    {"SymbolicLinkLoop",
     [](const fs::path& path) {
         fs::create_symlink(path.filename().string() + ".other", path);
         fs::create_symlink(path.filename(), path.string() + ".other");
     },
     "Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(Candidates, UnopenableCandidate, ::testing::ValuesIn(kUnopenable),
                         test_support::RowName());

// What the loader is handed is the file that was checked, under its own file name.
class CheckedLoad : public LibrarySearch {
protected:
    static fs::path copyOfTheGoodLibrary(const std::string& name) {
        const fs::path directory = folder / name;
        fs::create_directories(directory);
        fs::path path = directory / "FTD2XX.DLL";
        fs::copy_file(kGoodLibrary, path, fs::copy_options::overwrite_existing);
        return path;
    }
    static std::string loadedName(const device_link::SharedLibrary& library) {
        std::string error;
        void* close = library.symbol("FT_Close", error);
        Dl_info info{};
        if (close == nullptr || dladdr(close, &info) == 0 || info.dli_fname == nullptr)
            return "not loaded: " + error;
        return info.dli_fname;
    }
};

TEST_F(CheckedLoad, AFileRenamedOverTheCheckedOneIsNotWhatIsLoaded) {
    const fs::path path = copyOfTheGoodLibrary("RenamedOver");
    library_file::LibraryLookup found = findLibraryFile("FTD2XX.DLL", {path.parent_path()});
    ASSERT_EQ(found.path, path.string()) << found.problem;
    // Between the check and the load, a truncated file takes the checked one's place: mapped,
    // it would bring the process down with SIGBUS.
    const Bytes truncated = firstBytes(3000);
    std::ofstream(path.string() + ".new", std::ios::binary)
        .write(truncated.data(), static_cast<std::streamsize>(truncated.size()));
    fs::rename(path.string() + ".new", path);

    std::string error;
    const device_link::SharedLibrary library =
        device_link::SharedLibrary::loadFound(std::move(found), "FTD2XX.DLL", error);

    ASSERT_TRUE(library.isLoaded()) << error;
    EXPECT_EQ(fs::path(loadedName(library)).filename(), "FTD2XX.DLL");
}

TEST_F(CheckedLoad, TheLibraryStillGoesByItsOwnNameAndItsRealPath) {
    const fs::path path = copyOfTheGoodLibrary("OwnName");
    std::string error;
    const device_link::SharedLibrary library = device_link::SharedLibrary::loadFound(
        findLibraryFile("FTD2XX.DLL", {path.parent_path()}), "FTD2XX.DLL", error);
    ASSERT_TRUE(library.isLoaded()) << error;

    // Its own lines name it by its file name, which it tells from what the loader was handed.
    EXPECT_EQ(fs::path(loadedName(library)).filename(), "FTD2XX.DLL");
    // The mapping is of the file itself.
    std::string text;
    if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, maps)) > 0;)
            text.append(buffer, n);
        std::fclose(maps);
    }
    EXPECT_NE(text.find(" " + path.string() + "\n"), std::string::npos) << text;
}

// Text from outside, the path and the loader's own words, is made printable before it goes into
// a line of the report.
struct OutsideText {
    const char* name;
    std::function<Bytes()> bytes;  ///< the file put in the folder whose name holds escapes
    const char* said;              ///< a part of the report
};

class ReportOfOutsideText : public SearchIn<OutsideText> {};

TEST_P(ReportOfOutsideText, HoldsNoControlBytes) {
    const OutsideText& row = GetParam();
    const fs::path directory = folder / (std::string(row.name) +
                                         "\x1b]0;owned\x07\x9b"
                                         "31m");
    fs::create_directories(directory);
    const fs::path path = directory / "FTD2XX.DLL";
    const Bytes bytes = row.bytes();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    std::optional<device_link::BindFailure> failure;
    device_link::D2xxLibrary d2xx(path.string(),
                                  [&](const device_link::BindFailure& f) { failure = f; });
    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    const std::string& reason = failure->reason;
    EXPECT_NE(reason.find(row.said), std::string::npos) << reason;
    EXPECT_NE(reason.find("\\x1b]0;owned\\x07\\x9b31m/FTD2XX.DLL"), std::string::npos) << reason;
    for (const char c : reason)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20) || c == '\x7f' ||
                     static_cast<unsigned char>(c) >= 0x80)
            << reason;
}

const OutsideText kOutsideText[] = {
    {"CheckedFile", [] { return firstBytes(3000); }, "is truncated"},
    // The loader refuses a file the check passes, naming the file in its own words.
    {"LoaderMessage",
     [] {
         return patched([](Bytes& b) {
             at<Elf64_Verneed>(b, dynamicEntry(b, DT_VERNEED).d_un.d_ptr).vn_version = 2;
         });
     },
     "unsupported version 2 of Verneed record"},
};

INSTANTIATE_TEST_SUITE_P(Reports, ReportOfOutsideText, ::testing::ValuesIn(kOutsideText),
                         test_support::RowName());

}  // namespace
