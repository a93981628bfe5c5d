#pragma once
// A scratch folder for one test: links, sockets, files the test lays out.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

/// A fresh folder in the temporary directory, removed with everything in it by the
/// destructor. Throws std::system_error if no folder could be made.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// The path of `name` (which may hold slashes) in the folder.
    std::string file(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace test_support
