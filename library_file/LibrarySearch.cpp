#include "LibrarySearch.h"

#include <cerrno>
#include <utility>

namespace library_file {

namespace {

using Kind = LibraryFileVerdict::Kind;

// A candidate that is there but cannot be read: the loader passes it over as if it were
// missing, and then says only "No such file or directory".
bool isThereButUnreadable(int error) {
    return error != ENOENT && error != ENOTDIR;
}

}  // namespace

LibraryLookup findLibraryFile(const std::string& fileName,
                              const std::vector<std::string>& directories) {
    auto take = [](LibraryFileVerdict found, const std::string& path, OpenFile file) {
        if (found.kind == Kind::Usable) return LibraryLookup{path, {}, std::move(file)};
        return LibraryLookup{{}, std::move(found.reason), {}};
    };
    if (fileName.find('/') != std::string::npos) {
        OpenFile file;
        LibraryFileVerdict found = checkLibraryFile(fileName, file);
        if (found.kind == Kind::Unreadable) {
            if (isThereButUnreadable(found.error)) return {{}, std::move(found.reason), {}};
            // The loader's own words say best why a named file is not there.
            return {};
        }
        return take(std::move(found), fileName, std::move(file));
    }
    std::string passedOver;
    for (const std::string& directory : directories) {
        const std::string path =
            (directory.empty() ? std::string(".") : directory) + "/" + fileName;
        OpenFile file;
        LibraryFileVerdict found = checkLibraryFile(path, file);
        if (found.kind == Kind::Unreadable && !isThereButUnreadable(found.error)) continue;
        if (found.kind == Kind::Unreadable || found.kind == Kind::OtherMachine) {
            if (passedOver.empty()) passedOver = std::move(found.reason);
            continue;
        }
        return take(std::move(found), path, std::move(file));
    }
    return {{}, passedOver, {}};
}

}  // namespace library_file
