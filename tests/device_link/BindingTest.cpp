#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "D2xxLibrary.h"
#include "FakeD2xx.h"
#include "MappedFiles.h"
#include "Public_Delarations.h"
#include "RowName.h"

namespace {

using binding_test::isMapped;
using binding_test::mappedFiles;
using device_link::BindFailure;
using device_link::D2xxLibrary;

const std::string kTestDir = VELMORA_TEST_D2XX_DIR;
const std::string kProjectLibrary = std::string(VELMORA_BIN_DIR) + "/FTD2XX.DLL";
const std::string kMissingDir = VELMORA_TEST_D2XX_MISSING_DIR;

// The state of the fake inside a loaded test library file.
fake_d2xx::State& stateOf(const std::string& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << file << " is not loaded";
    auto* accessor = reinterpret_cast<fake_d2xx::State* (*)()>(dlsym(handle, "TestD2xx_State"));
    fake_d2xx::State& state = *accessor();
    dlclose(handle);
    return state;
}

class Binding : public ::testing::Test {
protected:
    D2xxLibrary library(const std::string& file) {
        return D2xxLibrary(file, [this](const BindFailure& f) { failure = f; });
    }
    std::optional<BindFailure> failure;
};

// The first test of the process to load this file (ctest runs each test in one of its own).
TEST_F(Binding, LoadsNothingUntilTheFirstCallThenLoadsThatFile) {
    const std::string file = kTestDir + "/FTD2XX.DLL";
    D2xxLibrary d2xx = library(file);
    EXPECT_FALSE(isMapped(file));

    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_INVALID_HANDLE);

    EXPECT_TRUE(isMapped(file));
    EXPECT_FALSE(failure.has_value());
    const fake_d2xx::State& state = stateOf(file);
    ASSERT_FALSE(state.calls.empty());
    EXPECT_EQ(state.calls.back(), "FT_Close h0");
}

TEST_F(Binding, BareFileNameIsFoundOnTheLibrarySearchPath) {
    // LD_LIBRARY_PATH names the test library folder, as a user's own copy would be found.
    D2xxLibrary d2xx = library("Pellanox.DLL");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(d2xx.FT_Close(handle), FT_OK);
    const fake_d2xx::State& state = stateOf("Pellanox.DLL");
    EXPECT_EQ(state.calls.front(), "loaded Pellanox.DLL");
}

TEST_F(Binding, MissingFileIsReportedWithTheLoadersReason) {
    D2xxLibrary d2xx = library("NoSuchD2xx.DLL");

    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->libraryFile, "NoSuchD2xx.DLL");
    EXPECT_TRUE(failure->operation.empty());
    EXPECT_NE(failure->reason.find("cannot open shared object file"), std::string::npos)
        << failure->reason;
    EXPECT_NE(failure->message().find("NoSuchD2xx.DLL"), std::string::npos);
    EXPECT_NE(failure->message().find(failure->reason), std::string::npos);

    // Nothing was loaded: the next call tries the file again, and fails the same way.
    failure.reset();
    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->libraryFile, "NoSuchD2xx.DLL");
    EXPECT_TRUE(failure->operation.empty());
}

TEST_F(Binding, MissingOperationIsReportedOnlyWhenItIsFirstCalled) {
    D2xxLibrary d2xx = library(kMissingDir + "/FTD2XX.DLL");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    ASSERT_EQ(d2xx.FT_SetBaudRate(handle, 9600), FT_OK);
    EXPECT_FALSE(failure.has_value());

    EXPECT_EQ(d2xx.FT_SetTimeouts(handle, 1000, 0), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, "FT_SetTimeouts");
    EXPECT_NE(failure->reason.find("FT_SetTimeouts"), std::string::npos) << failure->reason;
    EXPECT_NE(failure->message().find("FT_SetTimeouts"), std::string::npos);
    EXPECT_NE(failure->message().find(kMissingDir + "/FTD2XX.DLL"), std::string::npos);
    d2xx.FT_Close(handle);
}

// glibc keeps this test library mapped once it is loaded (its C++ unique symbols make it
// undeletable), so only the calls show here that the next binding reaches the library on its
// own; tests/windows/ shows the file go with the binding and the next one load a fresh copy.
TEST_F(Binding, ABindingAfterAnotherIsGoneLoadsOnItsOwnFirstCall) {
    const std::string file = kTestDir + "/FTD2XX.DLL";
    {
        D2xxLibrary d2xx = library(file);
        d2xx.FT_Close(nullptr);
        ASSERT_TRUE(isMapped(file));
    }
    D2xxLibrary d2xx = library(file);
    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_INVALID_HANDLE);
    EXPECT_FALSE(failure.has_value());
    const fake_d2xx::State& state = stateOf(file);
    ASSERT_FALSE(state.calls.empty());
    EXPECT_EQ(state.calls.back(), "FT_Close h0");
}

TEST(InProcessTable, CallsTheGivenFunctionsAndLoadsNothing) {
    fake_d2xx::reset();
    const std::set<std::string> before = mappedFiles();
    D2xxLibrary d2xx(fake_d2xx::table());
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(mappedFiles(), before);
    EXPECT_EQ(fake_d2xx::state().calls, std::vector<std::string>{"FT_Open 0"});
}

// D2XX_PORTS set for the lifetime of the object; the project's library reads it at every open.
class ScopedPorts {
public:
    explicit ScopedPorts(const std::string& value) { setenv("D2XX_PORTS", value.c_str(), 1); }
    ~ScopedPorts() { unsetenv("D2XX_PORTS"); }
    ScopedPorts(const ScopedPorts&) = delete;
    ScopedPorts& operator=(const ScopedPorts&) = delete;
};

const std::string kNoTty = "/nonexistent/velmora-binding-test/ttyUSB9";

// The reason is looked up apart from the ten operations: found in the project's library, and
// its absence anywhere else is no failure.
struct LookupRow {
    const char* name;
    std::string file;
    std::string reason;
};
using test_support::PrintTo;

class OpenReasonLookup : public Binding, public ::testing::WithParamInterface<LookupRow> {};

TEST_P(OpenReasonLookup, AfterAFailedOpenGivesTheLibrarysReasonIfItHasOne) {
    const LookupRow& row = GetParam();
    fake_d2xx::reset();
    fake_d2xx::state().failing.insert("FT_Open");
    if (row.file == kTestDir + "/FTD2XX.DLL") {
        // The fake inside the test library file has a state of its own.
        D2xxLibrary load = library(row.file);
        load.FT_Close(nullptr);
        stateOf(row.file).failing.insert("FT_Open");
    }
    const ScopedPorts ports(kNoTty);
    D2xxLibrary d2xx = library(row.file);
    std::string reason = "left from before";
    const std::set<std::string> before = mappedFiles();
    d2xx.lastOpenReason(reason);
    EXPECT_EQ(reason, "") << "nothing is loaded yet";
    EXPECT_EQ(mappedFiles(), before) << "asking for the reason loads nothing";

    FT_HANDLE handle = nullptr;
    EXPECT_NE(d2xx.FT_Open(0, &handle), FT_OK);
    d2xx.lastOpenReason(reason);

    EXPECT_EQ(reason, row.reason);
    EXPECT_FALSE(failure.has_value()) << failure->message();
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, OpenReasonLookup,
    ::testing::Values(LookupRow{"ProjectLibrary", kProjectLibrary,
                                "device 0: the D2XX_PORTS entry " + kNoTty + " does not exist"},
                      LookupRow{"TestLibraryWithoutIt", kTestDir + "/FTD2XX.DLL", ""}),
    test_support::RowName());

TEST(InProcessTable, HasNoReasonUnlessTheTableGivesOne) {
    fake_d2xx::reset();
    fake_d2xx::state().failing.insert("FT_Open");
    device_link::D2xxTable table = fake_d2xx::table();
    std::string reason = "left from before";
    D2xxLibrary(table).lastOpenReason(reason);
    EXPECT_EQ(reason, "");

    table.Velmora_GetLastOpenReason = [](char* buffer, FT_DWORD size, FT_DWORD* needed) {
        std::strncpy(buffer, "device 0: gone", size);
        *needed = 14;
        return FT_STATUS{FT_OK};
    };
    D2xxLibrary(table).lastOpenReason(reason);
    EXPECT_EQ(reason, "device 0: gone");
}

// A library's answer is taken only as far as it is sound: its status, its NUL, the length it
// gives and a bound of its own.
struct Answer {
    FT_STATUS status = FT_OK;
    std::size_t length = 0;  ///< bytes of text the library has
    FT_DWORD claimed = 0;    ///< the length it tells; 0: the true length
    bool terminated = true;  ///< whether it ends what it copies with a NUL
    int calls = 0;
};
Answer g_answer;

FT_STATUS D2XX_CALL answer(char* buffer, FT_DWORD size, FT_DWORD* needed) {
    ++g_answer.calls;
    if (g_answer.status != FT_OK) return g_answer.status;
    const std::size_t copied =
        std::min<std::size_t>(g_answer.length, g_answer.terminated ? size - 1 : size);
    std::fill_n(buffer, copied, 'r');
    if (g_answer.terminated) buffer[copied] = '\0';
    *needed = g_answer.claimed != 0 ? g_answer.claimed : static_cast<FT_DWORD>(g_answer.length);
    return FT_OK;
}

struct AnswerRow {
    const char* name;
    Answer answer;
    std::size_t kept;
};

class LibraryAnswer : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(LibraryAnswer, IsKeptAsFarAsItIsSound) {
    g_answer = GetParam().answer;
    device_link::D2xxTable table = fake_d2xx::table();
    table.Velmora_GetLastOpenReason = answer;
    std::string reason = "left from before";
    D2xxLibrary(table).lastOpenReason(reason);
    EXPECT_EQ(reason, std::string(GetParam().kept, 'r'));
    EXPECT_LE(g_answer.calls, 2);
}

constexpr std::size_t kMax = D2xxLibrary::kMaxOpenReason;

INSTANTIATE_TEST_SUITE_P(
    Answers, LibraryAnswer,
    ::testing::Values(AnswerRow{"Empty", {}, 0}, AnswerRow{"Short", {.length = 40}, 40},
                      AnswerRow{"FillsTheFirstBuffer", {.length = 511}, 511},
                      AnswerRow{"NoRoomForItsNulInTheFirstBuffer", {.length = 512}, 512},
                      AnswerRow{"OneBeyondTheFirstBuffer", {.length = 513}, 513},
                      AnswerRow{"LongerThanTheFirstBuffer", {.length = 2000}, 2000},
                      AnswerRow{"JustWithinTheBound", {.length = kMax - 1}, kMax - 1},
                      AnswerRow{"AtTheBound", {.length = kMax}, kMax},
                      AnswerRow{"JustBeyondTheBound", {.length = kMax + 1}, kMax},
                      AnswerRow{"BeyondTheBound", {.length = 100000}, kMax},
                      AnswerRow{"Failing", {.status = FT_OTHER_ERROR, .length = 40}, 0},
                      AnswerRow{"ClaimsMoreThanItHas", {.length = 3, .claimed = 100}, 3},
                      AnswerRow{"ClaimsFourGigabytes", {.length = 3, .claimed = 0xffffffff}, 3},
                      AnswerRow{"LongWithoutANul",
                                {.length = 100000, .claimed = 100000, .terminated = false},
                                kMax},
                      AnswerRow{"ShortWithoutANul", {.length = 3, .terminated = false}, 3}),
    test_support::RowName());

// The device link asks once per OpenDevice, after FT_Open, whatever its outcome.
TEST(OpenReasonOfTheLink, IsAskedOncePerOpenAndFollowsTheLibrary) {
    fake_d2xx::reset();
    g_answer = {.length = 12};
    device_link::D2xxTable table = fake_d2xx::table();
    table.Velmora_GetLastOpenReason = answer;
    D2xxLibrary d2xx(table);
    device_link::DeviceLink link(d2xx);
    EXPECT_EQ(link.lastOpenReason(), "");

    fake_d2xx::state().failing.insert("FT_Open");
    link.OpenDevice();
    EXPECT_EQ(link.StatusText, "Open Failed");
    EXPECT_EQ(link.lastOpenReason(), std::string(12, 'r'));
    EXPECT_EQ(g_answer.calls, 1);

    fake_d2xx::state().failing.clear();
    g_answer.length = 0;
    link.ReopenDevice();
    EXPECT_EQ(link.StatusText, "Open OK");
    EXPECT_EQ(link.lastOpenReason(), "");
    EXPECT_EQ(g_answer.calls, 2);
}

}  // namespace
