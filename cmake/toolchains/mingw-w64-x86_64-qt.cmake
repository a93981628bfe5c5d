# Qt's own cross build for 64-bit Windows (scripts/build-qt-mingw.sh): shared C++ runtime, and
# nothing run under Wine.
set(VELMORA_MINGW_PROCESSOR x86_64)
set(VELMORA_MINGW_SHARED_RUNTIME ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
