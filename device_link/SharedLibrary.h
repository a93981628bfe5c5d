#pragma once
// A loaded shared library file and the symbols looked up in it, on Linux and Windows.

#include <string>

namespace device_link {

/// Owns one handle of a library loaded at run time. Move-only; the destructor unloads.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// Loads the library `fileName`. On Windows LoadLibraryA takes the name and searches with
    /// its own rules. On Linux the name is searched for the way the loader would search it
    /// (the program's search path, then the program's own folder), each file found is checked
    /// (LibraryFileCheck.h), and the loader is handed the descriptor of the file that passed,
    /// still under its own file name; with no file found, dlopen gets the name as it stands.
    /// On failure returns an empty object and puts the reason in `error`: the check's, or the
    /// loader's own text with its bytes made printable.
    static SharedLibrary load(const std::string& fileName, std::string& error);

    /// Address of the exported symbol `name`, or nullptr with the loader's reason in `error`.
    void* symbol(const char* name, std::string& error) const;

    bool isLoaded() const { return m_handle != nullptr; }
    void unload();

private:
    friend struct CheckedLoad;  // load's second half on Linux (CheckedLoad.h)
    explicit SharedLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

}  // namespace device_link
