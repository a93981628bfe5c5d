// The two library files as the programs see them: loaded by file name, resolved by name.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "D2xxTypes.h"
#include "PtyPair.h"
#include "RowName.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace test_support;

// The macro turns each name in the D2XX_OPERATIONS table into a string, so this set follows the
// table without a second list to maintain.
const std::set<std::string> kOperations = {
#define D2XX_NAME(name, params, args) #name,
    D2XX_OPERATIONS(D2XX_NAME)
#undef D2XX_NAME
};

// Returns what the command wrote to its standard output, or an empty string if it could not be
// started. The exit status is not passed on, so callers have to check that the output holds what
// they expect.
std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string output;
    char chunk[4096];
    while (const std::size_t n = fread(chunk, 1, sizeof chunk, pipe.get())) output.append(chunk, n);
    return output;
}

/// One of the built library files.
struct LibraryFile {
    const char* name;
    const char* path;
};

class D2xxLibraryFile : public testing::TestWithParam<LibraryFile> {};

// The ten operations and the project's own optional export, nothing else.
TEST_P(D2xxLibraryFile, ExportsExactlyTheTenOperationsAndTheOpenReason) {
    const std::string listing =
        runCommand(std::string(D2XX_TTY_NM) + " -D --defined-only '" + GetParam().path + "'");
    ASSERT_FALSE(listing.empty());
    std::set<std::string> exported;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The symbol's name is the last column, so "0000000000001130 T FT_Open" gives "FT_Open".
        // On a line without a space, npos + 1 wraps to 0 and the whole line is kept.
        exported.insert(line.substr(line.find_last_of(' ') + 1));
    }
    std::set<std::string> expected = kOperations;
    expected.insert(kLastOpenReasonExport);
    EXPECT_EQ(exported, expected);
}

TEST_P(D2xxLibraryFile, NeedsNothingButTheCRuntimeAndCxxRuntime) {
    const std::string headers =
        runCommand(std::string(D2XX_TTY_OBJDUMP) + " -p '" + GetParam().path + "'");
    // Output from a failed objdump would not contain "Qt" either, so a NEEDED entry has to be seen
    // first for the next check to mean anything.
    ASSERT_NE(headers.find("NEEDED"), std::string::npos);
    EXPECT_EQ(headers.find("Qt"), std::string::npos) << headers;
}

TEST_P(D2xxLibraryFile, TalksToATtyThroughTheResolvedOperations) {
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // library's names out of the global scope, so they are reached through dlsym alone.
    void* library = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // Declared before the pty and the port list, so the library is unloaded after both are gone.
    std::unique_ptr<void, int (*)(void*)> unload(library, dlclose);
// Declares a local function pointer under the operation's own name, so the plain-looking FT_ calls
// below go into the library just loaded.
#define D2XX_RESOLVE(name, params, args)                                  \
    const auto name = reinterpret_cast<name##_Fn>(dlsym(library, #name)); \
    ASSERT_NE(name, nullptr) << #name;
    D2XX_OPERATIONS(D2XX_RESOLVE)
#undef D2XX_RESOLVE

    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(FT_SetBaudRate(handle, 9600), FT_OK);
    EXPECT_EQ(FT_SetDataCharacteristics(handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE), FT_OK);
    EXPECT_EQ(FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(handle, 10000, 0), FT_OK);

    Bytes command = {'V', '?', '\r'};
    FT_DWORD written = 0;
    EXPECT_EQ(FT_Write(handle, command.data(), static_cast<FT_DWORD>(command.size()), &written),
              FT_OK);
    EXPECT_EQ(pty.read(command.size()), command);

    const Bytes reply = {'1', '.', '0', '\r', '\n'};
    ASSERT_TRUE(pty.write(reply));
    Bytes got(reply.size());
    FT_DWORD count = 0;
    EXPECT_EQ(FT_Read(handle, got.data(), static_cast<FT_DWORD>(got.size()), &count), FT_OK);
    EXPECT_EQ(got, reply);
    // Starts at 1 so that a call which left it unwritten would fail the check for 0.
    FT_DWORD queued = 1;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_EQ(FT_Close(handle), FT_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Files, D2xxLibraryFile,
                         testing::Values(LibraryFile{"Ftd2xx", D2XX_TTY_FTD2XX_FILE},
                                         LibraryFile{"Pellanox", D2XX_TTY_PELLANOX_FILE}),
                         test_support::RowName());

}  // namespace
