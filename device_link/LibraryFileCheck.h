#pragma once
// What the dynamic loader would make of a library file, told before the file is handed to it:
// the loader maps a truncated file without looking and dies of SIGBUS when it touches the
// missing part, and it passes over a library built for another machine without saying so.

#include <string>
#include <vector>

namespace device_link {

struct LibraryFileVerdict {
    enum class Kind {
        Usable,        ///< a complete shared object for this machine
        Unreadable,    ///< missing or not readable: the loader looks elsewhere
        OtherMachine,  ///< an ELF file of another class or machine: the loader passes it over
        Broken,        ///< the loader would fail on it, or crash
    };
    Kind kind = Kind::Usable;
    /// Empty when usable; otherwise what is wrong, naming the file, e.g.
    /// "/opt/x/FTD2XX.DLL is truncated: ...", "/opt/x/FTD2XX.DLL is built for aarch64".
    std::string reason;
};

/// Checks the file at `path`: a regular, non-empty ELF shared object of this build's class,
/// byte order and machine, whose program headers and loadable segments lie inside the file.
LibraryFileVerdict checkLibraryFile(const std::string& path);

/// The file the loader would take for `fileName` when it searches `directories` in order, and
/// why it cannot be used if it cannot.
struct LibraryLookup {
    std::string path;     ///< the usable file found, or empty
    std::string problem;  ///< why loading is bound to fail, or empty
};

/// Searches the way the loader does: unreadable candidates and those built for another machine
/// are passed over, the first other one is taken, and a broken one ends the search. A name with
/// a slash is checked as it stands. With nothing found, both fields are empty; with only other
/// machines' files found, `problem` names the first.
LibraryLookup findLibraryFile(const std::string& fileName,
                              const std::vector<std::string>& directories);

}  // namespace device_link
