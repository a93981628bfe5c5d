// The library file check on any file: each input is the whole content of a file named as the
// D2XX library would be. The check must neither crash nor read outside what it was given, and
// it may call a file usable only if it is an ELF file whose loadable segments the input holds.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "LibraryFileCheck.h"

namespace {

// A file in memory, reached by a path as the loader's search would reach it.
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("FTD2XX.DLL", MFD_CLOEXEC)) { FUZZ_CHECK(m_fd >= 0); }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void fill(const std::uint8_t* data, std::size_t size) {
        FUZZ_CHECK(ftruncate(m_fd, 0) == 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t written =
                pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(written > 0);
            done += static_cast<std::size_t>(written);
        }
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    file.fill(data, size);
    const library_file::LibraryFileVerdict verdict = library_file::checkLibraryFile(file.path());
    using Kind = library_file::LibraryFileVerdict::Kind;
    if (verdict.kind == Kind::Usable) {
        FUZZ_CHECK(verdict.reason.empty());
        FUZZ_CHECK(size >= 4 && std::memcmp(data,
                                            "\x7f"
                                            "ELF",
                                            4) == 0);
    } else {
        FUZZ_CHECK(!verdict.reason.empty());
    }
    return 0;
}
