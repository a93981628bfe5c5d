// The folder that gives the loader the library's own file name: made where the process may
// make it, in no folder another user can rename things in, and never left behind, not even by
// a process killed while its library loads.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CheckedLoad.h"
#include "LibrarySearch.h"
#include "LoadedName.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SharedLibrary.h"

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;

const fs::path kGoodLibrary = fs::path(VELMORA_TEST_D2XX_DIR) / "FTD2XX.DLL";
const fs::path kStoppingLibrary =
    fs::path(VELMORA_TEST_D2XX_BUILD_DIR) / "d2xx-stopping" / "FTD2XX.DLL";

// Sets an environment variable, or unsets it for nullptr, for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The load folders in `parent`.
std::vector<std::string> loadFoldersIn(const fs::path& parent) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, error))
        if (entry.path().filename().string().starts_with("velmora-load-"))
            names.push_back(entry.path().filename().string());
    return names;
}

// Each load needs a file of its own: the loader takes a file it has loaded before for the one
// it loaded, under the first name it had.
fs::path copyOf(const fs::path& library, const fs::path& folder) {
    fs::create_directories(folder);
    fs::path copy = folder / "FTD2XX.DLL";
    fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
    return copy;
}

device_link::SharedLibrary loadFrom(const fs::path& folder, std::string& error) {
    return device_link::CheckedLoad::load(
        library_file::findLibraryFile("FTD2XX.DLL", {folder.string()}), "FTD2XX.DLL", error);
}

// A runtime folder of each kind a session can leave behind: the folder is made in the first
// of it and TMPDIR that will have it.
struct RuntimeRow {
    const char* name;
    /// The value of XDG_RUNTIME_DIR, made from the scratch folder `scratch`; nullopt: unset.
    std::function<std::optional<std::string>(const fs::path& scratch)> runtime;
    bool madeInRuntime;  ///< the folder goes into the runtime folder, else into TMPDIR
};

class RuntimeFolder : public ::testing::TestWithParam<RuntimeRow> {};

TEST_P(RuntimeFolder, TheLibraryKeepsItsNameAndNothingIsLeft) {
    const RuntimeRow& row = GetParam();
    const test_support::ScratchDir scratch;
    const fs::path temporary = scratch.path() / "tmp";
    fs::create_directory(temporary);
    fs::permissions(temporary, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path library = copyOf(kGoodLibrary, scratch.path() / "library");
    const std::optional<std::string> runtime = row.runtime(scratch.path());
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
    const ScopedVariable temporaryVariable("TMPDIR", temporary.c_str());

    std::string error;
    const device_link::SharedLibrary loaded = loadFrom(library.parent_path(), error);

    ASSERT_TRUE(loaded.isLoaded()) << error;
    const fs::path name = binding_test::loadedName(loaded);
    EXPECT_EQ(name.filename(), "FTD2XX.DLL") << name;
    EXPECT_EQ(name.parent_path().parent_path(), row.madeInRuntime ? fs::path(*runtime) : temporary)
        << name;
    EXPECT_TRUE(loadFoldersIn(temporary).empty());
    if (runtime) {
        EXPECT_TRUE(loadFoldersIn(*runtime).empty());
    }
}

std::string privateFolder(const fs::path& scratch, fs::perms mode) {
    const fs::path folder = scratch / "runtime";
    fs::create_directory(folder);
    fs::permissions(folder, mode, fs::perm_options::replace);
    return folder.string();
}

const RuntimeRow kRuntimeRows[] = {
    {"Private",
     [](const fs::path& scratch) { return privateFolder(scratch, fs::perms::owner_all); }, true},
    // As after su, which keeps the first user's /run/user/UID.
    {"NotWritable", [](const fs::path&) { return std::string("/proc"); }, false},
    {"Missing", [](const fs::path& scratch) { return (scratch / "none").string(); }, false},
    {"Relative", [](const fs::path&) { return std::string("run"); }, false},
    {"Unset", [](const fs::path&) { return std::nullopt; }, false},
    // Anyone could rename the load folder there and put a library of their own in its place.
    {"WritableByOthers",
     [](const fs::path& scratch) { return privateFolder(scratch, fs::perms::all); }, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, RuntimeFolder, ::testing::ValuesIn(kRuntimeRows),
                         test_support::RowName());

// A process stopped by its library's constructor, in the middle of its load; killed, if it
// still lives, when the object goes.
class StoppedLoad {
public:
    explicit StoppedLoad(const fs::path& folder) : m_pid(fork()) {
        if (m_pid == 0) {
            std::string error;
            loadFrom(folder, error);
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(m_pid, &status, WUNTRACED), m_pid);
        EXPECT_TRUE(WIFSTOPPED(status)) << "the library's constructor did not run";
    }
    ~StoppedLoad() { kill(); }
    StoppedLoad(const StoppedLoad&) = delete;
    StoppedLoad& operator=(const StoppedLoad&) = delete;

    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// A process killed while its library loads leaves its load folder behind; the next load
// removes it, and leaves that of a process still loading alone.
TEST(LoadFolder, OfAProcessKilledWhileItsLibraryLoadedIsRemovedByTheNextLoad) {
    const test_support::ScratchDir scratch;
    const fs::path runtime = privateFolder(scratch.path(), fs::perms::owner_all);
    const fs::path stopping = copyOf(kStoppingLibrary, scratch.path() / "stopping");
    const fs::path good = copyOf(kGoodLibrary, scratch.path() / "good");
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.c_str());
    const fs::path outside = scratch.path() / "outside";
    std::ofstream(outside) << "kept";

    StoppedLoad killed(stopping.parent_path());
    const std::vector<std::string> left = loadFoldersIn(runtime);
    ASSERT_EQ(left.size(), 1u) << "the load folder is there while the library loads";
    fs::create_symlink(outside, runtime / left[0] / "outside");
    killed.kill();
    ASSERT_EQ(loadFoldersIn(runtime), left);

    const StoppedLoad loading(stopping.parent_path());
    const std::vector<std::string> inUse = loadFoldersIn(runtime);
    ASSERT_EQ(inUse.size(), 1u);
    EXPECT_NE(inUse[0], left[0]) << "the killed process's folder is still there";
    std::string error;
    const device_link::SharedLibrary loaded = loadFrom(good.parent_path(), error);
    ASSERT_TRUE(loaded.isLoaded()) << error;
    EXPECT_EQ(loadFoldersIn(runtime), inUse) << "a loading process's folder is kept";

    std::ifstream in(outside);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "kept") << "what a link in a removed folder points at is left alone";
}

}  // namespace
