/*
 * Makes a scratch folder that other users can enter and fills it with copies they can read and
 * run. The constructor checks each folder above it and throws if one is closed to others, then
 * opens the folder itself. add() depends on that and opens what it creates.
 */
#include "ReachableCopies.h"

#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kEveryoneMayEnter = fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec;

// A folder above the scratch folder that only its owner (and group) may enter.
void requireEveryoneMayEnterAbove(const fs::path& folder) {
    for (fs::path above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
        // Only the bit for others counts: a parent of mode 0750 is refused.
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none)
            throw std::runtime_error(above.string() +
                                     " cannot be entered by other users: set TMPDIR to a folder "
                                     "they can enter");
        // The root is its own parent, so without this the loop would not end.
        if (above == above.root_path()) break;
    }
}

}  // namespace

ReachableCopies::ReachableCopies() {
    requireEveryoneMayEnterAbove(m_dir.path());
    fs::permissions(m_dir.path(), kEveryoneMayEnter);
}

std::string ReachableCopies::add(const fs::path& source, std::string_view name) {
    const fs::path copy = m_dir.path() / name;
    fs::path folder = m_dir.path();
    for (const fs::path& part : fs::path(name).parent_path()) {
        folder /= part;
        // False for a folder already there, whose mode then stays as it is.
        if (fs::create_directory(folder)) fs::permissions(folder, kEveryoneMayEnter);
    }
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, kEveryoneMayEnter);
    return copy.string();
}

}  // namespace test_support
