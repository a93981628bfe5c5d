// The device link's Windows binding on real DLLs: LoadLibraryA on the first call, GetProcAddress
// of each operation on its first call, Windows' own words when either fails, and the open
// sequence through the DLL. The test DLLs lie beside this program (FTD2XX.DLL, Pellanox.DLL) and
// in one directory per operation that a copy lacks (lacking-FT_Open\FTD2XX.DLL, ...).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "D2xxExports.h"
#include "D2xxLibrary.h"
#include "FakeD2xx.h"
#include "OpenSequenceRows.h"
#include "Public_Delarations.h"
#include "RowName.h"

namespace {

using namespace test_support;

using device_link::BindFailure;
using device_link::D2xxLibrary;
using device_link::DeviceLink;
using test_support::PrintTo;

// The binding calls each operation through exactly the type that the D2XX libraries declare,
// calling convention included (__stdcall on i686).
#define CHECK_SAME_TYPE(name, params, args)                       \
    static_assert(std::is_same_v<decltype(&::name), ::name##_Fn>, \
                  #name ": the binding's type differs from the export");
// Expands to one static_assert per operation, so a mismatch stops the build instead of upsetting
// the stack at run time. For FT_Open it compares decltype(&::FT_Open) with FT_Open_Fn.
D2XX_OPERATIONS(CHECK_SAME_TYPE)
#undef CHECK_SAME_TYPE

const std::vector<std::string> kOperationNames = {
#define OPERATION_NAME(name, params, args) #name,
    D2XX_OPERATIONS(OPERATION_NAME)
#undef OPERATION_NAME
};

// A null module means the running program. The path is cut before its last backslash, so
// C:\\t\\b.exe gives C:\\t, and callers add their own separator.
std::string programDirectory() {
    char path[MAX_PATH] = {};
    const std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of('\\'));
}

// All copies share the base name FTD2XX.DLL, so a full path is what makes the loader take this one
// instead of searching.
std::string lackingCopy(const std::string& operation) {
    return programDirectory() + "\\lacking-" + operation + "\\FTD2XX.DLL";
}

std::string fileOf(HMODULE module) {
    char path[MAX_PATH] = {};
    return std::string(path, GetModuleFileNameA(module, path, MAX_PATH));
}

// The system's message for `code` as FormatMessage gives it, without its closing line break.
std::string systemText(DWORD code) {
    char text[512] = {};
    std::string message(
        text, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr));
    // The cast matters because isspace is undefined for negative values, and a localized message
    // can hold characters above 127. A code without a text gives an empty string.
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return message;
}

// Fn must match the export exactly, calling convention included, since the casts check nothing. A
// name the module lacks gives a null pointer.
template <typename Fn>
Fn procedure(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The state of the fake inside the loaded DLL `file` (a bare name or a full path).
fake_d2xx::State& stateOf(const std::string& file) {
    // GetModuleHandleA neither loads the DLL nor adds a reference, so looking at the state does
    // not disturb the tests of loading and unloading. The returned reference is good only while
    // the DLL stays loaded.
    const HMODULE module = GetModuleHandleA(file.c_str());
    if (module == nullptr) throw std::runtime_error(file + " is not loaded");
    return *procedure<fake_d2xx::State* (*)()>(module, "TestD2xx_State")();
}

// A handle as the fake device names it in the calls it records ("h1").
std::string handleName(FT_HANDLE handle) {
    return "h" + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// The names in the export table of a loaded module.
std::set<std::string> exportedNames(HMODULE module) {
    // A module handle is the address where the image is mapped, and the offsets in its headers
    // count from there.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (directory.Size == 0) return names;
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // The name table holds 32-bit offsets from the image base, not pointers, so each entry needs
    // the base added before it can be read as a string.
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
    return names;
}

class Binding : public ::testing::Test {
protected:
    // The callback captures the fixture, which outlives the library because tests keep that as a
    // local of their body.
    D2xxLibrary library(const std::string& file) {
        return D2xxLibrary(file, [this](const BindFailure& f) { failure = f; });
    }
    // Stays empty while every bind works; a later failure replaces an earlier one.
    std::optional<BindFailure> failure;
};

TEST_F(Binding, LoadsNothingUntilTheFirstCallAndUnloadsWithTheBinding) {
    {
        D2xxLibrary d2xx = library("FTD2XX.DLL");
        EXPECT_EQ(GetModuleHandleA("FTD2XX.DLL"), nullptr);

        // The status shows that the DLL itself answered: it refuses a null handle with
        // FT_INVALID_HANDLE, whereas a failed bind would give FT_OTHER_ERROR.
        EXPECT_EQ(d2xx.FT_Close(nullptr), FT_INVALID_HANDLE);

        EXPECT_NE(GetModuleHandleA("FTD2XX.DLL"), nullptr);
        EXPECT_FALSE(failure.has_value());
        EXPECT_EQ(stateOf("FTD2XX.DLL").calls,
                  (std::vector<std::string>{"loaded FTD2XX.DLL", "FT_Close h0"}));
    }
    // The end of the block destroyed the binding, which held the only reference to the DLL.
    EXPECT_EQ(GetModuleHandleA("FTD2XX.DLL"), nullptr);
}

TEST_F(Binding, TheNextBindingAfterOneIsGoneLoadsAFreshCopy) {
    FT_HANDLE handle = nullptr;
    {
        D2xxLibrary d2xx = library("FTD2XX.DLL");
        ASSERT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    }
    EXPECT_EQ(GetModuleHandleA("FTD2XX.DLL"), nullptr);

    D2xxLibrary d2xx = library("FTD2XX.DLL");
    EXPECT_EQ(GetModuleHandleA("FTD2XX.DLL"), nullptr);
    EXPECT_EQ(d2xx.FT_Open(0, &handle), FT_OK);  // a fresh copy: no device open yet
    // The call list lives in the DLL, so a copy that had stayed loaded would still show the first
    // open here. One load and one open prove a new start.
    EXPECT_EQ(stateOf("FTD2XX.DLL").calls,
              (std::vector<std::string>{"loaded FTD2XX.DLL", "FT_Open 0"}));
    EXPECT_FALSE(failure.has_value());
}

// The deliverables' library files, found by bare name beside the program as Windows searches.
struct Deliverable {
    const char* name;
    const char* file;
    const char* otherFile;
};

class DeliverableLibrary : public Binding, public ::testing::WithParamInterface<Deliverable> {};

TEST_P(DeliverableLibrary, BareFileNameIsLoadedFromTheProgramsDirectoryAndNoOther) {
    const Deliverable& row = GetParam();
    D2xxLibrary d2xx = library(row.file);
    DeviceLink link(d2xx);

    // The first D2XX call of the sequence is what loads the file; building the link and the
    // library does not.
    link.OpenDevice();

    EXPECT_EQ(link.StatusText, "Open OK");
    const HMODULE module = GetModuleHandleA(row.file);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(fileOf(module), programDirectory() + "\\" + row.file);
    EXPECT_EQ(stateOf(row.file).calls.front(), std::string("loaded ") + row.file);
    // Also relies on the row before having unloaded its own file when its binding went away.
    EXPECT_EQ(GetModuleHandleA(row.otherFile), nullptr);
    EXPECT_FALSE(failure.has_value());
}

INSTANTIATE_TEST_SUITE_P(Both, DeliverableLibrary,
                         ::testing::Values(Deliverable{"velmora", "FTD2XX.DLL", "Pellanox.DLL"},
                                           Deliverable{"velmora_m314", "Pellanox.DLL",
                                                       "FTD2XX.DLL"}),
                         test_support::RowName());

TEST_F(Binding, MissingFileIsReportedWithWindowsOwnText) {
    D2xxLibrary d2xx = library("NoSuchD2xx.DLL");

    EXPECT_EQ(d2xx.FT_Close(nullptr), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->libraryFile, "NoSuchD2xx.DLL");
    // An empty operation marks a failure of the file itself, as opposed to a missing export.
    EXPECT_TRUE(failure->operation.empty());
    // Without this check, an empty system text on both sides would let the comparison below pass.
    ASSERT_FALSE(systemText(ERROR_MOD_NOT_FOUND).empty());
    EXPECT_EQ(failure->reason, systemText(ERROR_MOD_NOT_FOUND) + " (error 126)");
    EXPECT_EQ(failure->message(),
              "Cannot load the D2XX library NoSuchD2xx.DLL: " + failure->reason);
    EXPECT_EQ(GetModuleHandleA("NoSuchD2xx.DLL"), nullptr);
}

// One call of each operation, the way the program makes it.
using Call = FT_STATUS (*)(D2xxLibrary&, FT_HANDLE&);
struct Operation {
    const char* name;
    Call call;
};
// The order matters: FT_Open comes first and stores its handle through the reference, the others
// use that handle, and FT_Close ends the run.
const Operation kCalls[] = {
    {"FT_Open", [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_Open(0, &h); }},
    {"FT_Purge", [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_Purge(h, FT_PURGE_RX); }},
    {"FT_SetBaudRate", [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_SetBaudRate(h, 9600); }},
    {"FT_SetDataCharacteristics",
     [](D2xxLibrary& d, FT_HANDLE& h) {
         return d.FT_SetDataCharacteristics(h, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE);
     }},
    {"FT_SetFlowControl",
     [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0); }},
    {"FT_SetTimeouts", [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_SetTimeouts(h, 1000, 0); }},
    {"FT_Write",
     [](D2xxLibrary& d, FT_HANDLE& h) {
         // The length passed is 3, the two letters and the carriage return, without the
         // terminating zero.
         char command[] = "ID\r";
         FT_DWORD written = 0;
         return d.FT_Write(h, command, 3, &written);
     }},
    {"FT_GetQueueStatus",
     [](D2xxLibrary& d, FT_HANDLE& h) {
         FT_DWORD queued = 0;
         return d.FT_GetQueueStatus(h, &queued);
     }},
    {"FT_Read",
     [](D2xxLibrary& d, FT_HANDLE& h) {
         char buffer[256];
         FT_DWORD returned = 0;
         return d.FT_Read(h, buffer, sizeof buffer, &returned);
     }},
    {"FT_Close", [](D2xxLibrary& d, FT_HANDLE& h) { return d.FT_Close(h); }},
};

// kCalls is written by hand while kOperationNames comes from the macro list. Sorting removes the
// difference in order, and comparing vectors instead of sets also catches an operation listed
// twice.
TEST(CallTable, HasEachOperationOnce) {
    std::vector<std::string> names;
    for (const Operation& operation : kCalls) names.push_back(operation.name);
    std::vector<std::string> expected = kOperationNames;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// One row for each operation, named after it.
struct OperationRow {
    std::string name;
};

std::vector<OperationRow> operationRows() {
    std::vector<OperationRow> rows;
    for (const std::string& operation : kOperationNames) rows.push_back({operation});
    return rows;
}

class LackingOperation : public Binding, public ::testing::WithParamInterface<OperationRow> {};

TEST_P(LackingOperation, IsReportedWithWindowsOwnTextOnlyWhenItIsFirstCalled) {
    const std::string lacking = GetParam().name;
    const std::string file = lackingCopy(lacking);
    D2xxLibrary d2xx = library(file);
    FT_HANDLE handle = nullptr;
    const Operation* missing = nullptr;
    std::vector<std::string> called;
    for (const Operation& operation : kCalls) {
        if (operation.name == lacking) {
            missing = &operation;
            continue;
        }
        // Only FT_OTHER_ERROR would mean a failed bind. In the row that lacks FT_Open the handle
        // stays null, so the other operations may well refuse it, yet they are still reached.
        EXPECT_NE(operation.call(d2xx, handle), FT_OTHER_ERROR) << operation.name;
        called.push_back(operation.name);
    }
    // The message is evaluated only when the check fails, so the empty optional is not
    // dereferenced.
    EXPECT_FALSE(failure.has_value()) << failure->message();
    // The first entry records the loading and is skipped. Each later one is cut at its first
    // space, so "FT_Purge h1 1" becomes "FT_Purge".
    const std::vector<std::string>& calls = stateOf(file).calls;
    std::vector<std::string> reached;
    for (auto call = std::next(calls.begin()); call != calls.end(); ++call)
        reached.push_back(call->substr(0, call->find(' ')));
    EXPECT_EQ(reached, called);

    ASSERT_NE(missing, nullptr);
    // Nothing was reported during the loop, so the failure checked below comes from this first
    // call of the missing export.
    EXPECT_EQ(missing->call(d2xx, handle), FT_OTHER_ERROR);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->libraryFile, file);
    EXPECT_EQ(failure->operation, lacking);
    ASSERT_FALSE(systemText(ERROR_PROC_NOT_FOUND).empty());
    EXPECT_EQ(failure->reason, systemText(ERROR_PROC_NOT_FOUND) + " (error 127)");
    EXPECT_EQ(failure->message(),
              "The D2XX library " + file + " has no operation " + lacking + ": " + failure->reason);
}

INSTANTIATE_TEST_SUITE_P(EachOperation, LackingOperation, ::testing::ValuesIn(operationRows()),
                         test_support::RowName());

// Each DLL exports the operations under their plain names, never decorated (FT_Open@8).
struct ExportRow {
    std::string name;
    std::string file;
    std::string lacking;
};

// Two complete DLLs plus one lacking copy per operation: with the ten operations in kCalls, twelve
// rows.
std::vector<ExportRow> exportRows() {
    std::vector<ExportRow> rows = {{"FTD2XX", "FTD2XX.DLL", ""}, {"Pellanox", "Pellanox.DLL", ""}};
    for (const std::string& operation : kOperationNames)
        rows.push_back({"Lacking" + operation, lackingCopy(operation), operation});
    return rows;
}

class ExportTable : public ::testing::TestWithParam<ExportRow> {};

TEST_P(ExportTable, NamesTheOperationsUndecorated) {
    const ExportRow& row = GetParam();
    const HMODULE module = LoadLibraryA(row.file.c_str());
    ASSERT_NE(module, nullptr) << row.file << ": " << GetLastError();

    std::set<std::string> expected(kOperationNames.begin(), kOperationNames.end());
    // For the two complete DLLs the name is empty, and erasing it removes nothing.
    expected.erase(row.lacking);
    expected.insert("TestD2xx_State");
    // The sets must be equal, so a decorated name such as FT_Open@8 would fail as an extra entry
    // even beside the plain one.
    EXPECT_EQ(exportedNames(module), expected);
    // Balances LoadLibraryA. A reference left behind would keep the DLL loaded and break the tests
    // that expect it to be gone.
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(EachDll, ExportTable, ::testing::ValuesIn(exportRows()),
                         test_support::RowName());

// The open sequence through the DLL: the seven outcomes, and a reopen.
class OpenThroughTheDll : public Binding, public ::testing::WithParamInterface<OpenOutcomeRow> {};

TEST_P(OpenThroughTheDll, StopsAtTheFailingStepWithItsText) {
    const OpenOutcomeRow& row = GetParam();
    D2xxLibrary d2xx = library("FTD2XX.DLL");
    DeviceLink link(d2xx);
    FT_HANDLE none = nullptr;
    ASSERT_EQ(d2xx.FT_Close(none), FT_INVALID_HANDLE);  // loads the DLL
    fake_d2xx::State& state = stateOf("FTD2XX.DLL");
    // Drops the load entry and the close made just to load the DLL, leaving only what OpenDevice
    // calls.
    state.calls.clear();
    // An empty name marks the row in which no step fails.
    if (*row.failing != '\0') state.failing.insert(row.failing);

    link.OpenDevice();

    EXPECT_EQ(link.StatusText, row.status);
    EXPECT_EQ(state.calls, firstOpenCalls(row.callsMade));
    EXPECT_FALSE(failure.has_value());
}

INSTANTIATE_TEST_SUITE_P(AllSeven, OpenThroughTheDll, ::testing::ValuesIn(kOpenOutcomeRows),
                         test_support::RowName());

TEST_F(Binding, ReopenThroughTheDllClosesTwiceThenOpensAgain) {
    D2xxLibrary d2xx = library("FTD2XX.DLL");
    DeviceLink link(d2xx);
    link.OpenDevice();
    ASSERT_EQ(link.StatusText, "Open OK");
    fake_d2xx::State& state = stateOf("FTD2XX.DLL");
    const std::size_t before = state.calls.size();
    // Saved now because the reopen puts a new handle in its place.
    const FT_HANDLE first = link.DeviceHandle;

    link.ReopenDevice();

    // Both closes are of the first handle; the sequence then runs on the one the open returned,
    // a new one.
    const FT_HANDLE opened = state.openHandle;
    EXPECT_NE(opened, nullptr);
    // The handles must differ, or the list below could not tell a call on the old one from a call
    // on the new one.
    EXPECT_NE(opened, first);
    const std::string was = handleName(first);
    const std::string now = handleName(opened);
    // Keeps only what the reopen added. If the handles are h1 and h2, it begins FT_Close h1,
    // FT_Close h1, FT_Open 0, FT_Purge h2 1.
    const std::vector<std::string> reopen(state.calls.begin() + static_cast<std::ptrdiff_t>(before),
                                          state.calls.end());
    EXPECT_EQ(reopen,
              (std::vector<std::string>{
                  "FT_Close " + was, "FT_Close " + was, "FT_Open 0", "FT_Purge " + now + " 1",
                  "FT_SetBaudRate " + now + " 9600", "FT_SetDataCharacteristics " + now + " 7 2 4",
                  "FT_SetFlowControl " + now + " 0 0 0", "FT_SetTimeouts " + now + " 1000 0"}));
    EXPECT_EQ(link.StatusText, "Open OK");
    EXPECT_EQ(link.DeviceHandle, opened);
}

}  // namespace
