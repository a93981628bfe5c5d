// The binding hands the loader only a library file that passed the check, and the very file
// that passed it.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "CheckedLoad.h"
#include "D2xxLibrary.h"
#include "LibraryFiles.h"
#include "LibrarySearch.h"
#include "LoadedName.h"
#include "MappedFiles.h"
#include "RowName.h"
#include "SharedLibrary.h"

namespace {

using namespace library_file_test;
using library_file::findLibraryFile;
using test_support::PrintTo;

// Plain TEST_F tests on a parameterised base; this works as long as none of them calls GetParam.
class LibrarySearch : public SearchIn<Row> {};

TEST_F(LibrarySearch, TheBindingReportsATruncatedFileInsteadOfLoadingIt) {
    const std::string truncated = directoryOf(kTruncated) + "/FTD2XX.DLL";
    // Declared before the library object, whose callback refers to it, so that it outlives that
    // object.
    std::optional<device_link::BindFailure> failure;
    device_link::D2xxLibrary d2xx(truncated,
                                  [&](const device_link::BindFailure& f) { failure = f; });

    // A call on a library that was not loaded still returns, with an error status. The failure is
    // looked at after this call, so it does not matter whether loading is tried here or on
    // construction.
    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, "");
    // The path appears twice: first as the library that was asked for, then as the start of the
    // check's own reason.
    EXPECT_EQ(
        failure->message().rfind(
            "Cannot load the D2XX library " + truncated + ": " + truncated + " is truncated", 0),
        0u)
        << failure->message();
    EXPECT_FALSE(binding_test::isMapped(truncated));
}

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
        device_link::CheckedLoad::load(std::move(found), "FTD2XX.DLL", error);

    ASSERT_TRUE(library.isLoaded()) << error;
    EXPECT_EQ(fs::path(binding_test::loadedName(library)).filename(), "FTD2XX.DLL");
}

TEST_F(CheckedLoad, TheLibraryStillGoesByItsOwnNameAndItsRealPath) {
    const fs::path path = copyOfTheGoodLibrary("OwnName");
    std::string error;
    const device_link::SharedLibrary library = device_link::CheckedLoad::load(
        findLibraryFile("FTD2XX.DLL", {path.parent_path()}), "FTD2XX.DLL", error);
    ASSERT_TRUE(library.isLoaded()) << error;

    // Its own lines name it by its file name, which it tells from what the loader was handed.
    EXPECT_EQ(fs::path(binding_test::loadedName(library)).filename(), "FTD2XX.DLL");
    // The mapping is of the file itself.
    std::string text;
    if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, maps)) > 0;)
            text.append(buffer, n);
        std::fclose(maps);
    }
    // ' ', not " ": GCC 12 at -O3 takes the copy of a one-character literal put before a string
    // for an overlapping one (a false -Wrestrict).
    EXPECT_NE(text.find(' ' + path.string() + "\n"), std::string::npos) << text;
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
    // The name holds a terminal title sequence and the single byte 0x9b, which some terminals take
    // as the start of a control sequence. The literal is split because a hex escape takes in each
    // hex digit that follows, and would swallow the 31.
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
    // The doubled backslashes stand for visible text: the byte 0x1b has to appear as the four
    // characters \x1b.
    EXPECT_NE(reason.find("\\x1b]0;owned\\x07\\x9b31m/FTD2XX.DLL"), std::string::npos) << reason;
    // Leaves 0x20 to 0x7e as the permitted bytes, so line breaks and anything outside ASCII must
    // have been escaped too.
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
         // The version of a Verneed record is 1. Setting 2 gets past the check and is refused by
         // the loader, so the path arrives inside the loader's message and has to be escaped there
         // as well.
         return patched([](Bytes& b) {
             at<Elf64_Verneed>(b, dynamicEntry(b, DT_VERNEED).d_un.d_ptr).vn_version = 2;
         });
     },
     "unsupported version 2 of Verneed record"},
};

INSTANTIATE_TEST_SUITE_P(Reports, ReportOfOutsideText, ::testing::ValuesIn(kOutsideText),
                         test_support::RowName());

}  // namespace
