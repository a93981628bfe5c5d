# 64-bit Windows (x86_64), tested in a win64 Wine prefix.
set(VELMORA_MINGW_PROCESSOR x86_64)
set(VELMORA_WINE_PREFIX_KIND win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
