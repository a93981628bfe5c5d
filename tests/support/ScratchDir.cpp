/*
 * Creates a uniquely named folder and deletes its whole tree on destruction.
 */
#include "ScratchDir.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace test_support {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test.XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` afterwards holds the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace test_support
