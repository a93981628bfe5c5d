// The library file the loader would take, searched for as the loader searches.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LibraryFiles.h"
#include "LibrarySearch.h"
#include "RowName.h"

namespace {

using namespace library_file_test;
using library_file::findLibraryFile;
using test_support::PrintTo;

// The search over several directories, as the loader searches them for a bare name.
class LibrarySearch : public SearchIn<Row> {};

// The usable file stands last, so the search must get past a directory without the file and one
// whose file has e_machine set to EM_AARCH64. Each directoryOf call also writes its row's file
// before the search runs.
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
    // The usable file comes second on purpose: an empty path shows that the search ended at the
    // 3000-byte file instead of going on.
    const library_file::LibraryLookup found =
        findLibraryFile("FTD2XX.DLL", {directoryOf(kTruncated), directoryOf(kGood)});
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(directoryOf(kTruncated) + "/FTD2XX.DLL is truncated"),
              std::string::npos)
        << found.problem;
}

TEST_F(LibrarySearch, FindingNothingLeavesTheNameToTheLoader) {
    // An empty list and a directory without the file must look the same: no path and no problem.
    for (const auto& directories :
         {std::vector<std::string>{}, std::vector<std::string>{directoryOf(kNone)}}) {
        const library_file::LibraryLookup found = findLibraryFile("FTD2XX.DLL", directories);
        EXPECT_EQ(found.path, "");
        EXPECT_EQ(found.problem, "");
    }
    // The slash in the name keeps the search out of the given directories, so the usable file in
    // the second argument must not be taken.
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
    // Without root the mode bits already bind this process, so no fork is needed.
    if (geteuid() != 0) return body();
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        // Sent back unless the switch of user succeeds, so a failed switch shows up as a wrong
        // string in the caller's comparison.
        std::string text = "could not become nobody";
        try {
            // The group goes first: once setuid has given up root, setgid would no longer be
            // permitted.
            if (setgid(65534) == 0 && setuid(65534) == 0) text = body();
        } catch (...) {
            text = "threw";
        }
        const ssize_t written = write(pipe[1], text.data(), text.size());
        // _exit ends the child without running the test program's exit handlers or flushing stdio
        // buffers inherited from the parent.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent must drop its own write end, or read would never report the end of the text and
    // the loop below would hang.
    close(pipe[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
    // exit.
    waitpid(child, &status, 0);
    return text;
}

TEST_P(UnopenableCandidate, IsReportedWithItsReasonWhenNothingElseIsFound) {
    const Unopenable& row = GetParam();
    const fs::path directory = folder / row.name;
    fs::create_directories(directory);
    // Mode 0755 lets the unprivileged child walk through the scratch folder but not write in it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path path = directory / "FTD2XX.DLL";
    row.make(path);

    // Made outside the lambda because directoryOf creates files, which the child could not do as
    // another user.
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
         // FTD2XX.DLL points to FTD2XX.DLL.other and that back to FTD2XX.DLL; both targets are
         // relative, so they resolve inside the candidate's own directory.
         fs::create_symlink(path.filename().string() + ".other", path);
         fs::create_symlink(path.filename(), path.string() + ".other");
     },
     "Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(Candidates, UnopenableCandidate, ::testing::ValuesIn(kUnopenable),
                         test_support::RowName());
}  // namespace
