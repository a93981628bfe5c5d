#pragma once
// The library file the loader would take for a file name, searched for as the loader searches,
// each candidate checked (LibraryFileCheck.h) before anything is handed to the loader.

#include <string>
#include <vector>

#include "LibraryFileCheck.h"

namespace library_file {

/// The file the loader would take for `fileName` when it searches `directories` in order, and
/// why it cannot be used if it cannot.
struct LibraryLookup {
    std::string path;     ///< the usable file found, or empty
    std::string problem;  ///< why loading is bound to fail, or empty
    OpenFile file;        ///< the checked file at `path`, open, when `path` is not empty
};

/// Searches the way the loader does: unreadable candidates and those built for another machine
/// are passed over, the first other one is taken, and a broken one ends the search. A name with
/// a slash is checked as it stands. With nothing found, both fields are empty, unless a
/// candidate was there but could not be read (no permission, a symbolic link loop) or was built
/// for another machine: then `problem` says so for the first such candidate.
LibraryLookup findLibraryFile(const std::string& fileName,
                              const std::vector<std::string>& directories);

}  // namespace library_file
