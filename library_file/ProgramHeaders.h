#pragma once
// A library file's ELF header and program headers, and the loadable segments they give the
// loader to map: the loader maps a truncated file without looking and dies of SIGBUS when it
// touches the missing part.

#include <cstdint>
#include <string>

namespace library_file {

/// Checks the file open at `fd`, `size` bytes long, whose identification bytes are of this
/// build's class and byte order: a shared object whose program headers and loadable segments
/// lie inside the file, whose loadable segments are sorted, apart and aligned, and whose one
/// dynamic section passes checkDynamicSection. Returns what is wrong, as "is truncated: ...",
/// "is damaged: ..." or "is not a shared library: ...", or an empty text.
std::string checkImage(int fd, std::uint64_t size);

/// What is wrong with a file of `size` bytes that ends inside its ELF header.
std::string truncatedHeader(std::uint64_t size);

}  // namespace library_file
