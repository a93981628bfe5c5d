#pragma once
// The files this process has mapped, as /proc/self/maps lists them: how the binding tests see
// whether a library file was loaded, and that a call loaded nothing.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace binding_test {

inline std::set<std::string> mappedFiles() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode path
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i) fields >> field;
        std::string path;
        std::getline(fields >> std::ws, path);
        if (path.starts_with('/')) files.insert(path);
    }
    return files;
}

inline bool isMapped(const std::string& file) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(file, error);
    return !error && mappedFiles().contains(path.string());
}

}  // namespace binding_test
