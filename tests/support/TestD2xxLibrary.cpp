// The test D2XX library: the fake device built as a real library file (FTD2XX.DLL,
// Pellanox.DLL, and copies that each lack one operation), as a Linux shared library and as a
// Windows DLL. A test in the same process reaches its state through TestD2xx_State; the first
// call recorded is "loaded <file name>". A program under test is steered by the environment:
//   VELMORA_TEST_D2XX_LOG    file that receives one line per call
//   VELMORA_TEST_D2XX_FAIL   comma-separated operations that fail
//   VELMORA_TEST_D2XX_REPLY  bytes queued for reception after each command
//   VELMORA_TEST_D2XX_UNPLUGGED  file whose existence unplugs the device: while it exists,
//                            FT_Open finds none; once it is removed, the next FT_Open works
//   VELMORA_TEST_D2XX_TALKING  file whose existence makes the device talk: while it exists,
//                            every query of the receive queue finds one more "." in it
// On Linux the file name is the one the build gave the copy (TEST_D2XX_FILE), and each copy's
// version script says what it exports. On Windows it is the name Windows loaded the copy
// under, and nothing here is declared dllexport: each copy's .def file is its whole export
// table.

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>

#include "FakeD2xx.h"

#if defined(_WIN32)
#define TEST_D2XX_EXPORT
#else
#include "D2xxExports.h"
#define TEST_D2XX_EXPORT D2XX_EXPORT
#endif

namespace {

const device_link::D2xxTable& forward() {
    static const device_link::D2xxTable table = fake_d2xx::table();
    return table;
}

#if defined(_WIN32)
const char kInsideThisDll = 0;

std::string loadedFileName() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            &kInsideThisDll, &self))
        return "?";
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    const std::string file(path, length);
    return file.substr(file.find_last_of("\\/") + 1);
}
#else
std::string loadedFileName() {
    return TEST_D2XX_FILE;
}
#endif

struct FromEnvironment {
    std::string unpluggedFile;
    std::string talkingFile;

    FromEnvironment() {
        fake_d2xx::State& s = fake_d2xx::state();
        if (const char* log = std::getenv("VELMORA_TEST_D2XX_LOG")) s.logFile = log;
        if (const char* fail = std::getenv("VELMORA_TEST_D2XX_FAIL")) {
            std::stringstream names(fail);
            for (std::string name; std::getline(names, name, ',');) s.failing.insert(name);
        }
        if (const char* reply = std::getenv("VELMORA_TEST_D2XX_REPLY")) s.replyToCommand = reply;
        if (const char* unplugged = std::getenv("VELMORA_TEST_D2XX_UNPLUGGED"))
            unpluggedFile = unplugged;
        if (const char* talking = std::getenv("VELMORA_TEST_D2XX_TALKING")) talkingFile = talking;
        const std::string loaded = "loaded " + loadedFileName();
        s.calls.push_back(loaded);
        if (!s.logFile.empty()) {
            if (std::FILE* log = std::fopen(s.logFile.c_str(), "ab")) {  // "\n" on Windows too
                std::fprintf(log, "%s\n", loaded.c_str());
                std::fclose(log);
            }
        }
    }

    static bool exists(const std::string& name) {
        std::FILE* file = std::fopen(name.c_str(), "r");
        if (file == nullptr) return false;
        std::fclose(file);
        return true;
    }

    // Called before every operation, so that the device comes and goes between two calls.
    void followFiles(const char* operation) const {
        if (!talkingFile.empty() && std::string(operation) == "FT_GetQueueStatus" &&
            exists(talkingFile))
            fake_d2xx::state().received += '.';
        if (unpluggedFile.empty()) return;
        if (exists(unpluggedFile)) {
            fake_d2xx::state().failing.insert("FT_Open");
        } else {
            fake_d2xx::state().failing.erase("FT_Open");
        }
    }
} fromEnvironment;

}  // namespace

extern "C" {

TEST_D2XX_EXPORT fake_d2xx::State* TestD2xx_State() {
    return &fake_d2xx::state();
}

// Each definition has exactly the type the binding calls it through, calling convention
// included (__stdcall on i686).
#define TEST_D2XX_DEFINE(name, params, args) \
    FT_STATUS D2XX_CALL name params {        \
        fromEnvironment.followFiles(#name);  \
        return forward().name args;          \
    }                                        \
    static_assert(std::is_same_v<decltype(&(name)), name##_Fn>, #name " has the binding's type");
D2XX_OPERATIONS(TEST_D2XX_DEFINE)
#undef TEST_D2XX_DEFINE
}
