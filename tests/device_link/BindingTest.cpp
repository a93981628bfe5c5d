#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "D2xxLibrary.h"
#include "FakeD2xx.h"

namespace {

using device_link::BindFailure;
using device_link::D2xxLibrary;

const std::string kTestDir = VELMORA_TEST_D2XX_DIR;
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

TEST_F(Binding, LoadsNothingUntilTheFirstCallThenLoadsThatFile) {
    D2xxLibrary d2xx = library(kTestDir + "/FTD2XX.DLL");
    EXPECT_FALSE(d2xx.isLoaded());

    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_INVALID_HANDLE);

    EXPECT_TRUE(d2xx.isLoaded());
    EXPECT_FALSE(failure.has_value());
    const fake_d2xx::State& state = stateOf(kTestDir + "/FTD2XX.DLL");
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
    EXPECT_FALSE(d2xx.isLoaded());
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
// undeletable), so only the binding's own state shows here; tests/windows/ shows the file go
// with the binding and the next one load a fresh copy.
TEST_F(Binding, ABindingAfterAnotherIsGoneLoadsOnItsOwnFirstCall) {
    const std::string file = kTestDir + "/FTD2XX.DLL";
    {
        D2xxLibrary d2xx = library(file);
        d2xx.FT_Close(nullptr);
        ASSERT_TRUE(d2xx.isLoaded());
    }
    D2xxLibrary d2xx = library(file);
    EXPECT_FALSE(d2xx.isLoaded());
    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_INVALID_HANDLE);
    EXPECT_TRUE(d2xx.isLoaded());
    EXPECT_FALSE(failure.has_value());
}

TEST(InProcessTable, CallsTheGivenFunctionsAndLoadsNothing) {
    fake_d2xx::reset();
    D2xxLibrary d2xx(fake_d2xx::table());
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    EXPECT_FALSE(d2xx.isLoaded());
    EXPECT_EQ(fake_d2xx::state().calls, std::vector<std::string>{"FT_Open 0"});
}

}  // namespace
