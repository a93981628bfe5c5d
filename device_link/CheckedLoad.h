#pragma once
// The second half of SharedLibrary::load on Linux: the file the library search found and
// checked, handed to the loader. Apart from load, whose search path is the loader's own (fixed
// when the process starts), so that the binding's tests search a folder of their own and can
// come between the check and the load.

#include <string>

#include "LibrarySearch.h"
#include "SharedLibrary.h"

namespace device_link {

struct CheckedLoad {
    /// Hands the loader the file `found` holds open, or, with none found, `fileName` as it
    /// stands. On failure returns an empty object and puts the reason in `error`.
    static SharedLibrary load(library_file::LibraryLookup found, const std::string& fileName,
                              std::string& error);
};

}  // namespace device_link
