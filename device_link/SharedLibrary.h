#pragma once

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

    /// Loads `fileName` exactly as given, with the platform's own search rules
    /// (dlopen on Linux, LoadLibraryA on Windows). On failure returns an empty object and
    /// puts the loader's reason in `error`.
    static SharedLibrary load(const std::string& fileName, std::string& error);

    /// Address of the exported symbol `name`, or nullptr with the loader's reason in `error`.
    void* symbol(const char* name, std::string& error) const;

    bool isLoaded() const { return m_handle != nullptr; }
    void unload();

private:
    explicit SharedLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

}  // namespace device_link
