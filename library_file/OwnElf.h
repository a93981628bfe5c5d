#pragma once
// The ELF structures of this build's class, and what this machine's loader takes: the class,
// the byte order, the machine and the kind of relocations it applies.

#include <elf.h>

#include <cstdint>

namespace library_file {

#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
using Rel = Elf64_Rel;
using Rela = Elf64_Rela;
inline constexpr unsigned char kOwnClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Dyn = Elf32_Dyn;
using Sym = Elf32_Sym;
using Rel = Elf32_Rel;
using Rela = Elf32_Rela;
inline constexpr unsigned char kOwnClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
inline constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
inline constexpr std::uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
inline constexpr std::uint16_t kOwnMachine = EM_386;
#elif defined(__arm__)
inline constexpr std::uint16_t kOwnMachine = EM_ARM;
#elif defined(__riscv)
inline constexpr std::uint16_t kOwnMachine = EM_RISCV;
#elif defined(__powerpc64__) || defined(__powerpc__)
inline constexpr std::uint16_t kOwnMachine = __powerpc64__ ? EM_PPC64 : EM_PPC;
#elif defined(__s390__)
inline constexpr std::uint16_t kOwnMachine = EM_S390;
#elif defined(__loongarch__)
inline constexpr std::uint16_t kOwnMachine = EM_LOONGARCH;
#elif defined(__mips__)
inline constexpr std::uint16_t kOwnMachine = EM_MIPS;
#else
inline constexpr std::uint16_t kOwnMachine = EM_NONE;  // unknown here: the machine is not checked
#endif

#if defined(__i386__) || defined(__arm__) || defined(__mips__)
inline constexpr std::int64_t kOwnRelocations = DT_REL;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__powerpc__) || \
    defined(__s390__) || defined(__loongarch__)
inline constexpr std::int64_t kOwnRelocations = DT_RELA;
#else
inline constexpr std::int64_t kOwnRelocations = DT_NULL;  // unknown here: either kind is taken
#endif

}  // namespace library_file
