# 32-bit Windows (i686), where WINAPI is __stdcall, tested in a win32 Wine prefix.
set(VELMORA_MINGW_PROCESSOR i686)
set(VELMORA_WINE_PREFIX_KIND win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
