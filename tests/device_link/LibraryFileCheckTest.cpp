// Broken D2XX library files are told apart before the loader sees them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "D2xxLibrary.h"
#include "LibraryFileCheck.h"

namespace {

namespace fs = std::filesystem;
using device_link::checkLibraryFile;
using device_link::findLibraryFile;
using Kind = device_link::LibraryFileVerdict::Kind;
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

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class LibraryFileCheck : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("velmora-elf-" + std::to_string(getpid()));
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

    static fs::path folder;
};

fs::path LibraryFileCheck::folder;

TEST_P(LibraryFileCheck, TellsWhatTheFileIsAndNamesIt) {
    const Row& row = GetParam();
    const fs::path path = make(row);

    const device_link::LibraryFileVerdict verdict = checkLibraryFile(path);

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
};

INSTANTIATE_TEST_SUITE_P(Files, LibraryFileCheck, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The search over several directories, as the loader searches them for a bare name.
class LibrarySearch : public LibraryFileCheck {
protected:
    static std::string directoryOf(const Row& row) { return make(row).parent_path().string(); }
};

const Row kGood{"SearchGood", goodBytes, Kind::Usable, ""};
const Row kAarch64{"SearchAarch64", aarch64Bytes, Kind::OtherMachine, ""};
const Row kTruncated{"SearchTruncated", [] { return firstBytes(3000); }, Kind::Broken, ""};
const Row kNone{"SearchNone", nullptr, Kind::Unreadable, "", Make::Nothing};

TEST_F(LibrarySearch, PassesOverMissingFilesAndOtherMachinesFilesLikeTheLoader) {
    const std::string good = directoryOf(kGood);
    const device_link::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kNone), directoryOf(kAarch64), good});
    EXPECT_EQ(found.path, good + "/FTD2XX.DLL");
    EXPECT_EQ(found.problem, "");
}

TEST_F(LibrarySearch, WithOnlyAnotherMachinesFileSaysWhatItIs) {
    const device_link::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kNone), directoryOf(kAarch64)});
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(directoryOf(kAarch64) + "/FTD2XX.DLL is built for aarch64"),
              std::string::npos)
        << found.problem;
}

TEST_F(LibrarySearch, StopsAtABrokenFileAsTheLoaderWould) {
    const device_link::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kTruncated), directoryOf(kGood)});
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(directoryOf(kTruncated) + "/FTD2XX.DLL is truncated"),
              std::string::npos)
        << found.problem;
}

TEST_F(LibrarySearch, FindingNothingLeavesTheNameToTheLoader) {
    for (const auto& directories :
         {std::vector<std::string>{}, std::vector<std::string>{directoryOf(kNone)}}) {
        const device_link::LibraryLookup found = findLibraryFile("FTD2XX.DLL", directories);
        EXPECT_EQ(found.path, "");
        EXPECT_EQ(found.problem, "");
    }
    const device_link::LibraryLookup named =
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
    EXPECT_FALSE(d2xx.isLoaded());
}

}  // namespace
