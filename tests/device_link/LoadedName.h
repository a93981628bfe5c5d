#pragma once
// A loaded library's own idea of its path, as dladdr tells it: what the loader was handed. The
// project's library names itself in its lines by this path's file name.

#include <dlfcn.h>

#include <string>

#include "SharedLibrary.h"

namespace binding_test {

inline std::string loadedName(const device_link::SharedLibrary& library) {
    std::string error;
    void* close = library.symbol("FT_Close", error);
    Dl_info info{};
    if (close == nullptr || dladdr(close, &info) == 0 || info.dli_fname == nullptr)
        return "not loaded: " + error;
    return info.dli_fname;
}

}  // namespace binding_test
