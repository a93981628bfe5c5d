#pragma once
// The dynamic section, and the tables it points the loader to: strings, symbols and their hash
// tables, relocations, initialisation and finalisation, symbol versions. The loader follows
// every one of them unchecked, into a crash where one lies outside what it mapped.

#include <string>

#include "ElfImage.h"
#include "OwnElf.h"

namespace library_file {

/// Checks the dynamic segment `segment` of `image`: that it lies in the file-backed part of a
/// loadable segment, ends, and points only into the file's loadable segments. Returns what is
/// wrong ("is damaged: ..."), or an empty text.
std::string checkDynamicSection(const Image& image, const Phdr& segment);

}  // namespace library_file
