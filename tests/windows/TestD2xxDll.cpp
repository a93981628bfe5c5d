// The fake device built as a Windows DLL (FTD2XX.DLL, Pellanox.DLL, and one copy per operation
// that lacks it). Nothing here is declared dllexport: each copy's .def file is its whole export
// table. A test in the same process reaches the fake's state through TestD2xx_State; the first
// call recorded is "loaded <file name>", the name Windows loaded this copy under.

#include <windows.h>

#include <string>
#include <type_traits>

#include "FakeD2xx.h"

namespace {

const device_link::D2xxTable& forward() {
    static const device_link::D2xxTable table = fake_d2xx::table();
    return table;
}

const char kInsideThisDll = 0;

std::string ownFileName() {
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

struct RecordLoad {
    RecordLoad() { fake_d2xx::state().calls.push_back("loaded " + ownFileName()); }
} recordLoad;

}  // namespace

extern "C" {

fake_d2xx::State* TestD2xx_State() {
    return &fake_d2xx::state();
}

// Each definition has exactly the type the binding calls it through, calling convention
// included (__stdcall on i686).
#define TEST_D2XX_DEFINE(name, params, args) \
    FT_STATUS D2XX_CALL name params {        \
        return forward().name args;          \
    }                                        \
    static_assert(std::is_same_v<decltype(&name), name##_Fn>, #name " has the binding's type");
D2XX_OPERATIONS(TEST_D2XX_DEFINE)
#undef TEST_D2XX_DEFINE
}
