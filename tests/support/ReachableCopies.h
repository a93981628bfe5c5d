#pragma once
// Copies of built files where another user can reach them, for tests that run a program or load
// a library as that user (nobody, when the tests run as root).

#include <filesystem>
#include <string>
#include <string_view>

#include "ScratchDir.h"

namespace test_support {

/// A scratch folder that every user may enter, holding copies that every user may read and
/// run. The build tree itself may lie where only its owner can go (a checkout under /root,
/// mode 0700), and so may the program it builds; copies in here are reachable wherever the
/// checkout is. Throws std::runtime_error when the temporary directory is in a folder other
/// users cannot enter, which no copy could mend.
class ReachableCopies {
public:
    ReachableCopies();

    /// Copies `source` to `name` (which may hold slashes) in the folder, with the folders on the
    /// way, and returns the copy's path.
    std::string add(const std::filesystem::path& source, std::string_view name);
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    ScratchDir m_dir;
};

}  // namespace test_support
