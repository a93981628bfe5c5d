#pragma once
// The folder that gives the loader the library's own file name for a checked descriptor, on
// Linux. The loader names a library by the path it was handed, and the library tells its own
// name from that (dladdr): through a link named "FTD2XX.DLL" it is still "FTD2XX.DLL", where
// through /proc/self/fd/N it would be "N".

#include <string>
#include <vector>

namespace device_link {

/// A private folder holding one link, of the library's own file name, to the descriptor `fd`;
/// removed again when the object goes. Made in the first of loadFolderParents() that takes
/// it; before that, the folders that processes now gone left there are removed. path() is
/// empty when no folder could be made.
class NamedLink {
public:
    NamedLink(const std::string& fileName, int fd);
    ~NamedLink();
    NamedLink(const NamedLink&) = delete;
    NamedLink& operator=(const NamedLink&) = delete;

    const std::string& path() const { return m_link; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_link;
};

/// Where a load folder may go, in order: XDG_RUNTIME_DIR, TMPDIR and /tmp, each if it is an
/// absolute path to a folder that nobody else can rename things in (this user's and not
/// writable by others, or root's and sticky, as /tmp is).
std::vector<std::string> loadFolderParents();

/// Removes from `parent` this user's load folders whose process is gone, with their links. A
/// folder is named after its process's id and start time, so a process that reused the id
/// does not keep a dead one's folder.
void removeStaleLoadFolders(const std::string& parent);

}  // namespace device_link
