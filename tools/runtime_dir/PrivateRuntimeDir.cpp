#include "PrivateRuntimeDir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace runtime_dir {

namespace {

// What Qt asks of the folder before it uses it without a word: a folder, this user's own.
bool isOwnFolder(const char* path) {
    struct stat status {};
    return path != nullptr && *path != '\0' && stat(path, &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace

PrivateRuntimeDir::PrivateRuntimeDir() {
    if (isOwnFolder(std::getenv("XDG_RUNTIME_DIR"))) return;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    std::string pattern = (temporary / "velmora-runtime.XXXXXX").string();
    // mkdtemp makes the folder with mode 0700, as Qt wants it.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(("cannot make a runtime folder " + pattern).c_str());
        return;
    }
    m_made = pattern;
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

PrivateRuntimeDir::~PrivateRuntimeDir() {
    if (m_made.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_made, ignored);
}

}  // namespace runtime_dir
