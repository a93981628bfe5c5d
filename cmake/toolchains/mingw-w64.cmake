# Cross-builds for Windows with Debian's mingw-w64 compilers, for the processor in
# VELMORA_MINGW_PROCESSOR (x86_64 or i686), set by the toolchain file that includes this one.
# That file also sets:
# - VELMORA_WINE_PREFIX_KIND (win64 or win32): programs built here run under Wine; ctest starts
#   every test through tests/windows/wine-run.sh, in a Wine prefix of the build tree's own.
#   Unset, nothing is run (Qt's own build).
# - VELMORA_MINGW_SHARED_RUNTIME: the C++ runtime stays in its DLLs (libstdc++-6.dll,
#   libgcc_s_seh-1.dll, libwinpthread-1.dll), as Qt's DLLs and the programs linked against them
#   must share one runtime. Unset, each program and DLL has its runtime linked in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELMORA_MINGW_PROCESSOR})
set(_triplet ${VELMORA_MINGW_PROCESSOR}-w64-mingw32)

# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model lacks in GCC 12.
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT VELMORA_MINGW_SHARED_RUNTIME)
  # The C and C++ runtimes linked in, so that a program or DLL needs no MinGW DLL beside it.
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
  set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
endif()

if(VELMORA_WINE_PREFIX_KIND)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine-run.sh ${VELMORA_WINE_PREFIX_KIND}
      ${CMAKE_BINARY_DIR}/wineprefix)
endif()
