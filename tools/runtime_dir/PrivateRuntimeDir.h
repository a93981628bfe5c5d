#pragma once
// A runtime folder for Qt where the user has none: test and benchmark programs run as root or
// outside a login session, where XDG_RUNTIME_DIR is unset, and Qt then warns on every start.

#include <filesystem>

namespace runtime_dir {

/// Points XDG_RUNTIME_DIR at a fresh folder of mode 0700 in the temporary directory when it
/// names no folder of this user's own, and removes that folder again on destruction. A
/// runtime folder the environment gives (a desktop session's) is left as it is. Made before
/// the QApplication, destroyed after it.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir();
    ~PrivateRuntimeDir();
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

    /// The folder made, or empty if the environment had one.
    const std::filesystem::path& made() const { return m_made; }

private:
    std::filesystem::path m_made;
};

}  // namespace runtime_dir
