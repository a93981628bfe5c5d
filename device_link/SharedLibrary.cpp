#include "SharedLibrary.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "CheckedLoad.h"
#include "LibrarySearch.h"
#include "LoadFolder.h"
#include "Printable.h"
#endif

namespace device_link {

SharedLibrary::~SharedLibrary() {
    unload();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

#if defined(_WIN32)

namespace {
// The system's own text for the last error, with its code. FormatMessage ends the text with a
// line break, which would split the one-line report that the reason goes into.
std::string lastWindowsError() {
    const DWORD code = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    const std::string reason = length > 0 ? std::string(text, length) : "unknown error";
    return reason + " (error " + std::to_string(code) + ")";
}
}  // namespace

SharedLibrary SharedLibrary::load(const std::string& fileName, std::string& error) {
    HMODULE module = LoadLibraryA(fileName.c_str());
    if (module == nullptr) {
        error = lastWindowsError();
        return {};
    }
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* name, std::string& error) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(m_handle), name);
    if (address == nullptr) error = lastWindowsError();
    return reinterpret_cast<void*>(address);
}

void SharedLibrary::unload() {
    if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(std::exchange(m_handle, nullptr)));
}

#else

namespace {

// The directory of the running program, or empty if it cannot be told.
std::string programDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

// The directories the loader searches for a bare name on behalf of the program: the program's
// RPATH, LD_LIBRARY_PATH, its RUNPATH ($ORIGIN expanded) and the system directories, in
// order; then the program's own directory, as Windows does, which also serves where dlopen is
// reached through a wrapper (a sanitizer runtime) that the loader does not apply the program's
// RUNPATH to.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> directories;
    if (void* program = dlopen(nullptr, RTLD_NOW)) {
        Dl_serinfo size{};
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof size) {
            std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
            auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
            *info = size;
            if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
                for (unsigned i = 0; i < info->dls_cnt; ++i)
                    directories.emplace_back(info->dls_serpath[i].dls_name);
        }
        dlclose(program);
    }
    directories.push_back(programDirectory());
    return directories;
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string loaderError(const std::string& handed, const std::string& path) {
    const char* reason = dlerror();
    if (reason == nullptr) return "unknown loader error";
    // The loader's text names the path it was handed, and it may quote the file's bytes.
    return text_escape::printable(handed == path ? reason : replaced(reason, handed, path));
}

}  // namespace

SharedLibrary SharedLibrary::load(const std::string& fileName, std::string& error) {
    // The loader is handed only a file that it can map whole: it would die of SIGBUS on a
    // truncated one. With no file found on the search path, it gets the name as it stands
    // (its cache may still know it) and says why it fails in its own words.
    return CheckedLoad::load(library_file::findLibraryFile(fileName, searchDirectories()), fileName,
                             error);
}

SharedLibrary CheckedLoad::load(library_file::LibraryLookup found, const std::string& fileName,
                                std::string& error) {
    if (!found.problem.empty()) {
        error = found.problem;
        return {};
    }
    if (found.path.empty()) {
        void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) error = loaderError(fileName, fileName);
        return SharedLibrary(handle);
    }
    // The loader is handed the very file that was checked, by its descriptor: a file renamed
    // over the path since is not what it maps.
    const std::string descriptor = "/proc/self/fd/" + std::to_string(found.file.fd());
    const NamedLink link(found.path.substr(found.path.rfind('/') + 1), found.file.fd());
    const std::string& handed = link.path().empty() ? descriptor : link.path();
    void* handle = dlopen(handed.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = loaderError(handed, found.path);
        return {};
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name, std::string& error) const {
    dlerror();
    void* address = dlsym(m_handle, name);
    if (address == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr
                    ? text_escape::printable(reason)
                    : std::string("symbol ") + text_escape::printable(name) + " is null";
    }
    return address;
}

void SharedLibrary::unload() {
    if (m_handle != nullptr) dlclose(std::exchange(m_handle, nullptr));
}

#endif

}  // namespace device_link
