#pragma once
// What the dynamic loader would make of a library file, told before the file is handed to it:
// the loader maps a truncated file without looking and dies of SIGBUS when it touches the
// missing part, it follows the dynamic section wherever it points and dies of SIGSEGV, and it
// passes over a library built for another machine without saying so.

#include <string>

namespace library_file {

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
    /// The path is written with text_escape::printable.
    std::string reason;
    /// For an unreadable file, the errno that opening it gave.
    int error = 0;
};

/// An open file descriptor, closed on destruction. Move-only.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// Checks the file at `path`: a regular, non-empty ELF shared object of this build's class,
/// byte order and machine, whose program headers and loadable segments lie inside the file,
/// whose loadable segments are sorted, apart and aligned, and whose dynamic section, and the
/// tables it points the loader to, lie in the file-backed part of its loadable segments.
LibraryFileVerdict checkLibraryFile(const std::string& path);

/// As above; when the file is usable, `checked` keeps the descriptor that was checked, so
/// that the loader can be handed that very file (through /proc/self/fd) and not whatever
/// the path names by then.
LibraryFileVerdict checkLibraryFile(const std::string& path, OpenFile& checked);

}  // namespace library_file
