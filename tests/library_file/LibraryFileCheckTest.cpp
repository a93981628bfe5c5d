// Broken D2XX library files are told apart before the loader sees them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "LibraryFileCheck.h"
#include "LibraryFiles.h"
#include "RowName.h"

namespace {

using namespace library_file_test;
using library_file::checkLibraryFile;
using test_support::PrintTo;

class LibraryFileCheck : public InScratchFolder<Row> {};

// Makes the row's file, checks it and compares the verdict. Only a file expected to be usable goes
// on to dlopen, because some of the broken ones would bring down the test process itself.
TEST_P(LibraryFileCheck, TellsWhatTheFileIsAndNamesIt) {
    const Row& row = GetParam();
    // Gives a path for the Make::Nothing row too, where the check then finds nothing to open.
    const fs::path path = make(row);

    const library_file::LibraryFileVerdict verdict = checkLibraryFile(path);

    EXPECT_EQ(verdict.kind, row.kind) << verdict.reason;
    if (row.kind == Kind::Usable) {
        EXPECT_EQ(verdict.reason, "");
        // The loader agrees.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        if (handle != nullptr) dlclose(handle);
    } else {
        // rfind from position 0 can match only at the start, so this asks that the reason begin
        // with the full path and a space.
        EXPECT_EQ(verdict.reason.rfind(path.string() + " ", 0), 0u) << verdict.reason;
        // The row holds just a piece of the reason, so sizes and other details in the text can
        // vary with the library that was built.
        EXPECT_NE(verdict.reason.find(row.reason), std::string::npos) << verdict.reason;
    }
}

// Each row gives a name, a function that returns the file's bytes, the verdict expected and a
// piece of its reason. A last field, where present, asks for something other than a regular file,
// and the function is then null.
const Row kRows[] = {
    {"Complete", goodBytes, Kind::Usable, ""},
    {"CutOnlyWhereTheLoaderDoesNotLook", [] { return firstBytes(loadEnd()); }, Kind::Usable, ""},
    {"Empty", [] { return Bytes{}; }, Kind::Broken, "is empty"},
    {"Text",
     [] {
         const std::string text = "#!/bin/sh\necho not a library\n";
         return Bytes(text.begin(), text.end());
     },
     Kind::Broken, "is not a shared library"},
    {"OnlyTheMagic", [] { return firstBytes(SELFMAG); }, Kind::Broken, "is truncated"},
    {"TruncatedInsideTheElfHeader", [] { return firstBytes(40); }, Kind::Broken, "is truncated"},
    {"TruncatedInsideTheProgramHeaders", [] { return firstBytes(sizeof(Elf64_Ehdr) + 70); },
     Kind::Broken, "is truncated: its program headers end"},
    {"TruncatedAt3000", [] { return firstBytes(3000); }, Kind::Broken,
     "is truncated: its loadable segments end"},
    {"TruncatedOneByteShortOfTheLastSegment", [] { return firstBytes(loadEnd() - 1); },
     Kind::Broken, "but the file has only"},
    {"SegmentOffsetPastTheEndOfAllFiles",
     [] {
         return patched([](Bytes& b) {
             // The largest 64-bit offset also tests for overflow: adding a segment size of 0x1000
             // to it wraps round to 0xfff, which would look like an end well inside the file.
             for (std::size_t i = 0; i < headerOf(b).e_phnum; ++i)
                 if (segmentOf(b, i).p_type == PT_LOAD) segmentOf(b, i).p_offset = ~0ull;
         });
     },
     Kind::Broken, "is truncated"},
    {"BuiltForAarch64", aarch64Bytes, Kind::OtherMachine, "is built for aarch64"},
    {"ThirtyTwoBitI386", i386Header, Kind::OtherMachine, "is built for 32-bit i386"},
    {"UnknownClass", [] { return patched([](Bytes& b) { b[EI_CLASS] = 7; }); }, Kind::Broken,
     "ELF class is unknown"},
    {"OtherByteOrder", [] { return patched([](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }); },
     Kind::Broken, "the other byte order"},
    {"AProgram", [] { return patched([](Bytes& b) { headerOf(b).e_type = ET_EXEC; }); },
     Kind::Broken, "is not a shared library: it is a program"},
    {"NoProgramHeaders", [] { return patched([](Bytes& b) { headerOf(b).e_phnum = 0; }); },
     Kind::Broken, "no usable program headers"},
    {"ADirectory", nullptr, Kind::Broken, "is a directory", Make::Directory},
    {"AFifo", nullptr, Kind::Broken, "is not a regular file", Make::Fifo},
    {"Missing", nullptr, Kind::Unreadable, "cannot be opened", Make::Nothing},
    // Files that the loader maps, then follows into a crash or an abort.
    {"DynamicSectionOutsideEveryLoadableSegment",
     [] {
         return patched([](Bytes& b) {
             // Becomes the highest address that a loadable segment reaches in memory, counting
             // memory size and not file size, so zero-filled data is included.
             std::uint64_t end = 0;
             for (std::size_t i = 0; i < headerOf(b).e_phnum; ++i)
                 if (segmentOf(b, i).p_type == PT_LOAD)
                     end = std::max(end, segmentOf(b, i).p_vaddr + segmentOf(b, i).p_memsz);
             // Far enough past the end that rounding the last segment up to a 4 KiB page cannot
             // cover it: an end of 0x4010 gives 0x14010, while the rounded end is 0x5000.
             dynamicSegmentOf(b).p_vaddr = end + 0x10000;
         });
     },
     Kind::Broken, "its dynamic section lies outside the file's loadable segments"},
    {"DynamicSectionInTheCode",
     [] {
         return patched([](Bytes& b) {
             // Address and file offset move together, so they still describe the same bytes. The
             // writable flag stays as it was, and a loader that goes by it could write to a page
             // mapped read-only.
             dynamicSegmentOf(b).p_vaddr = codeSegmentOf(b).p_vaddr;
             dynamicSegmentOf(b).p_offset = codeSegmentOf(b).p_offset;
         });
     },
     Kind::Broken, "its dynamic section is marked writable but lies in a read-only segment"},
    {"ReadOnlyDynamicSectionInTheCode",
     [] {
         return patched([](Bytes& b) {
             dynamicSegmentOf(b).p_vaddr = codeSegmentOf(b).p_vaddr;
             dynamicSegmentOf(b).p_offset = codeSegmentOf(b).p_offset;
             // With the flag cleared, the mismatch that the row above relies on is gone. The file
             // must be refused for what the code bytes say when read as dynamic entries, so only
             // the general wording is expected.
             dynamicSegmentOf(b).p_flags &= ~static_cast<Elf64_Word>(PF_W);
         });
     },
     Kind::Broken, "is damaged"},
    {"DynamicSectionWithoutEnd",
     [] { return patched([](Bytes& b) { dynamicSegmentOf(b).p_filesz = 2 * sizeof(Elf64_Dyn); }); },
     Kind::Broken, "its dynamic section has no end"},
    {"NoDynamicSection",
     [] { return patched([](Bytes& b) { dynamicSegmentOf(b).p_type = PT_NULL; }); }, Kind::Broken,
     "it has no dynamic section"},
    {"OverlappingLoadableSegments",
     [] {
         return patched([](Bytes& b) {
             Elf64_Phdr& second = segmentOf(b, segmentIndex(b, PT_LOAD, 1));
             // Keeps the offset's remainder within a page, so that the overlap is at fault and not
             // the alignment. With the first segment at 0 and an offset of 0x2e10, the second
             // lands at 0xe10.
             second.p_vaddr =
                 segmentOf(b, segmentIndex(b, PT_LOAD, 0)).p_vaddr + (second.p_offset % 0x1000);
         });
     },
     Kind::Broken, "its loadable segments overlap or are out of order"},
    {"LoadableSegmentsOutOfOrder",
     [] {
         return patched([](Bytes& b) {
             // Only the two header entries change places; the bytes they describe stay put. ELF
             // wants loadable segments in ascending address order, and a loader may size the whole
             // mapping from the first and last entries.
             std::swap(segmentOf(b, segmentIndex(b, PT_LOAD, 0)),
                       segmentOf(b, segmentIndex(b, PT_LOAD, 1)));
         });
     },
     Kind::Broken, "its loadable segments overlap or are out of order"},
    {"LoadableSegmentOffPage",
     [] {
         // The offset is left alone, so address and offset no longer agree modulo the page size,
         // as mapping whole pages requires: 0x1000 and 0x1000 become 0x1008 and 0x1000, with
         // remainders 8 and 0.
         return patched([](Bytes& b) { segmentOf(b, segmentIndex(b, PT_LOAD, 1)).p_vaddr += 8; });
     },
     Kind::Broken, "a loadable segment is not aligned to the page size"},
    {"MoreFileThanMemoryInASegment",
     [] {
         return patched([](Bytes& b) {
             Elf64_Phdr& load = segmentOf(b, segmentIndex(b, PT_LOAD, 1));
             // A segment's memory may exceed its file part, the rest being zero-filled, but never
             // the reverse. A file size of 0x500 gives a memory size of 0x280 here.
             load.p_memsz = load.p_filesz / 2;
         });
     },
     Kind::Broken, "holds more of the file than it has memory"},
    {"StringTableFarAway", [] { return withDynamicEntry(DT_STRTAB, kFarAway); }, Kind::Broken,
     "its string table lies outside the file's loadable segments"},
    {"StringTableLargerThanTheFile", [] { return withDynamicEntry(DT_STRSZ, 1ull << 40); },
     Kind::Broken, "its string table lies outside the file's loadable segments"},
    {"NeededLibraryNamedPastTheStrings",
     [] {
         return patched([](Bytes& b) {
             // The value of DT_NEEDED is an offset into the string table and DT_STRSZ is that
             // table's size, so the first offset outside equals the size. A table of 768 bytes
             // gives 868.
             dynamicEntry(b, DT_NEEDED).d_un.d_val = dynamicEntry(b, DT_STRSZ).d_un.d_val + 100;
         });
     },
     Kind::Broken, "a name in its dynamic section lies outside its string table"},
    {"SymbolTableFarAway", [] { return withDynamicEntry(DT_SYMTAB, kFarAway); }, Kind::Broken,
     "its symbol table lies outside the file's loadable segments"},
    {"HashTableFarAway", [] { return withDynamicEntry(DT_GNU_HASH, kFarAway); }, Kind::Broken,
     "its symbol hash table lies outside the file's loadable segments"},
    {"HashTableWithoutBuckets",
     [] {
         // A GNU hash table starts with its bucket count. A symbol's bucket is its hash modulo
         // that count, so zero leaves none to choose.
         return patched(
             [](Bytes& b) { at<std::uint32_t>(b, dynamicEntry(b, DT_GNU_HASH).d_un.d_ptr) = 0; });
     },
     Kind::Broken, "its symbol hash table has no buckets"},
    {"HashFilterOfThreeWords",
     [] {
         // The third word is the filter's length in words, and lookups use that length minus one
         // as a bit mask. That works only for powers of two: 4 & 3 is 0, but 3 & 2 is 2, and a
         // mask of 2 would never reach word 1.
         return patched([](Bytes& b) {
             (&at<std::uint32_t>(b, dynamicEntry(b, DT_GNU_HASH).d_un.d_ptr))[2] = 3;
         });
     },
     Kind::Broken, "filter is not a power of two"},
    {"RelocationEntriesOfAnotherSize", [] { return withDynamicEntry(DT_RELAENT, 16); },
     Kind::Broken, "its relocations' entries are not 24 bytes"},
    {"RelocationTableFarAway", [] { return withDynamicEntry(DT_RELA, kFarAway); }, Kind::Broken,
     "its relocations lie outside the file's loadable segments"},
    {"RelocationWritingIntoTheCode",
     [] {
         return patched([](Bytes& b) {
             // r_offset is the address the loader stores the relocated value at, and the code
             // segment is not mapped for writing.
             at<Elf64_Rela>(b, dynamicEntry(b, DT_RELA).d_un.d_ptr).r_offset =
                 codeSegmentOf(b).p_vaddr;
         });
     },
     Kind::Broken, "a relocation writes outside the library's writable segments"},
    {"RelocationOfASymbolFarAway",
     [] {
         return patched([](Bytes& b) {
             auto& relocation = at<Elf64_Rela>(b, dynamicEntry(b, DT_JMPREL).d_un.d_ptr);
             // r_info holds the symbol index in its upper 32 bits and the type in its lower 32.
             // The type is kept, so the index alone is wrong: at 24 bytes a symbol it points about
             // 48 GiB past the start of the table.
             relocation.r_info = ELF64_R_INFO(0x7fffffffu, ELF64_R_TYPE(relocation.r_info));
         });
     },
     Kind::Broken, "a relocation names a symbol outside its symbol table"},
    {"ProcedureRelocationsOfTheOtherKind", [] { return withDynamicEntry(DT_PLTREL, DT_REL); },
     Kind::Broken, "procedure relocations of a kind this machine's loader does not apply"},
    {"InitialisationOutsideTheCode", [] { return withDynamicEntry(DT_INIT, kFarAway); },
     Kind::Broken, "its initialisation or finalisation code lies outside its code"},
};

// googletest wants generated test names to be unique and made of letters, digits and underscores,
// so a new row's name should keep to that form.
INSTANTIATE_TEST_SUITE_P(Files, LibraryFileCheck, ::testing::ValuesIn(kRows),
                         test_support::RowName());

}  // namespace
