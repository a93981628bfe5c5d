# The two programs for 64-bit Windows, against the Qt that scripts/build-qt-mingw.sh builds
# (VELMORA_QT_MINGW_DIR; by default the folder that script caches it in), with the C++ runtime
# in its DLLs, as Qt's DLLs have it. Tests run in a win64 Wine prefix.
set(VELMORA_MINGW_PROCESSOR x86_64)
set(VELMORA_WINE_PREFIX_KIND win64)
set(VELMORA_MINGW_SHARED_RUNTIME ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

if(NOT VELMORA_QT_MINGW_DIR AND DEFINED ENV{VELMORA_QT_MINGW_DIR})
  set(VELMORA_QT_MINGW_DIR $ENV{VELMORA_QT_MINGW_DIR})
endif()
if(NOT VELMORA_QT_MINGW_DIR)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-qt-mingw.sh --path
    OUTPUT_VARIABLE VELMORA_QT_MINGW_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _qt_cached)
  if(NOT _qt_cached EQUAL 0)
    message(FATAL_ERROR "Qt for mingw-w64 is not built yet (expected in ${VELMORA_QT_MINGW_DIR}): "
                        "run scripts/build-qt-mingw.sh, or name its folder in VELMORA_QT_MINGW_DIR")
  endif()
endif()
set(VELMORA_QT_MINGW_DIR ${VELMORA_QT_MINGW_DIR} CACHE PATH "Qt for mingw-w64 x86_64")
# The compiler checks' projects read this file again, without the cache.
set(ENV{VELMORA_QT_MINGW_DIR} ${VELMORA_QT_MINGW_DIR})
list(APPEND CMAKE_FIND_ROOT_PATH ${VELMORA_QT_MINGW_DIR})
# moc, rcc and uic are the installed Qt's, as in Qt's own build.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
