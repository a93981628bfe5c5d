// Library files that the loader would follow into a crash, and candidates it cannot open,
// beside a copy of the program that has no other: the program names the file and what is wrong
// with it, on standard error and in its dialog, and ends with status 1 (here the dialog, which
// nobody can dismiss offscreen, is ended by SIGTERM).
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "RowName.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Elf64_Phdr& segmentOf(Bytes& bytes, std::size_t index) {
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    return *reinterpret_cast<Elf64_Phdr*>(bytes.data() + header.e_phoff +
                                          index * sizeof(Elf64_Phdr));
}

std::size_t segmentCount(const Bytes& bytes) {
    return reinterpret_cast<const Elf64_Ehdr*>(bytes.data())->e_phnum;
}

// The `n`th program header of `type`, or the first with all of `flags`.
Elf64_Phdr& segment(Bytes& bytes, std::uint32_t type, std::size_t n = 0, std::uint32_t flags = 0) {
    for (std::size_t i = 0; i < segmentCount(bytes); ++i) {
        Elf64_Phdr& found = segmentOf(bytes, i);
        if (found.p_type == type && (found.p_flags & flags) == flags && n-- == 0) return found;
    }
    throw std::runtime_error("no such segment in the test library");
}

struct Candidate {
    const char* name;
    std::function<void(Bytes&)> damage;  ///< nullptr: a symbolic link loop instead of a file
    const char* reason;
};

using test_support::PrintTo;

class DamagedLibraryFile : public ::testing::TestWithParam<Candidate> {};

TEST_P(DamagedLibraryFile, GetsTheMessageNotACrash) {
    const Candidate& row = GetParam();
    const fs::path folder = program_test::scratchPath("damaged");
    fs::create_directories(folder);
    fs::copy_file(std::string(VELMORA_BIN_DIR) + "/velmora", folder / "velmora");
    const fs::path library = folder / "FTD2XX.DLL";
    if (row.damage) {
        std::ifstream in(std::string(VELMORA_TEST_D2XX_DIR) + "/FTD2XX.DLL", std::ios::binary);
        Bytes bytes(std::istreambuf_iterator<char>(in), {});
        row.damage(bytes);
        std::ofstream(library, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
        fs::create_symlink("FTD2XX.DLL.other", library);
        fs::create_symlink("FTD2XX.DLL", folder / "FTD2XX.DLL.other");
    }
    const fs::path errors = folder / "stderr";

    test_support::ChildProcess program((folder / "velmora").string(), {"D2XX_PORTS=/nonexistent"},
                                       {}, {{}, errors});
    const std::string text = test_support::waitForFile(errors, [](const std::string& t) {
        const std::size_t at = t.find("Cannot load");
        return at != std::string::npos && t.find('\n', at) != std::string::npos;
    });
    // Qt's own warnings may come first; the report is a line of its own.
    const std::string expected =
        "Cannot load the D2XX library FTD2XX.DLL: " + library.string() + " " + row.reason + "\n";
    EXPECT_TRUE(text.rfind(expected, 0) == 0 || text.find("\n" + expected) != std::string::npos)
        << text;
    EXPECT_EQ(test_support::occurrences(text, "Cannot load"), 1u) << text;
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 1);
    fs::remove_all(folder);
}

const Candidate kCandidates[] = {
    {"DynamicSectionOutsideEveryLoadableSegment",
     [](Bytes& b) { segment(b, PT_DYNAMIC).p_vaddr = 0x7fff0000; },
     "is damaged: its dynamic section lies outside the file's loadable segments"},
    {"DynamicSectionInTheCode",
     [](Bytes& b) {
         segment(b, PT_DYNAMIC).p_vaddr = segment(b, PT_LOAD, 0, PF_X).p_vaddr;
         segment(b, PT_DYNAMIC).p_offset = segment(b, PT_LOAD, 0, PF_X).p_offset;
     },
     "is damaged: its dynamic section is marked writable but lies in a read-only segment"},
    {"OverlappingLoadableSegments",
     [](Bytes& b) {
         Elf64_Phdr& second = segment(b, PT_LOAD, 1);
         second.p_vaddr = segment(b, PT_LOAD, 0).p_vaddr + second.p_offset % 0x1000;
     },
     "is damaged: its loadable segments overlap or are out of order"},
    {"SymbolicLinkLoop", nullptr, "cannot be opened: Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedLibraryFile, ::testing::ValuesIn(kCandidates),
                         test_support::RowName());

}  // namespace
