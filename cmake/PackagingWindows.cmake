# The Windows zip (cpack -G ZIP in the windows-x86_64-program build): one folder,
# velmora-VERSION-windows-x86_64, holding the two programs and everything they load but the
# D2XX library, which comes with FTDI's driver (or from the instrument's maker) and is never
# shipped. The same files are gathered in the build tree's bin/, so that the built programs run
# there as they run unpacked.
#
#   velmora.exe, velmora-m314.exe         the programs (stripped by CPack)
#   Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll
#   platforms/qwindows.dll, styles/qwindowsvistastyle.dll
#   libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll   the C++ runtime, stripped
#   qt.conf                               Qt's plugins are looked for here and nowhere else
#   README.txt, licenses/

set(qt ${VELMORA_QT_MINGW_DIR})
set(bin ${CMAKE_BINARY_DIR}/bin)
set(gathered)

# Qt's DLLs are stripped when Qt is installed into its cache.
foreach(file IN ITEMS bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll
                      plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll)
  cmake_path(GET file FILENAME name)
  set(folder .)
  if(file MATCHES "^plugins/([a-z]+)/")
    set(folder ${CMAKE_MATCH_1})
  endif()
  set(output ${bin}/${folder}/${name})
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E copy ${qt}/${file} ${output}
                     DEPENDS ${qt}/${file})
  list(APPEND gathered ${output})
  install(FILES ${output} DESTINATION ${folder})
endforeach()

# The runtime DLLs as the compiler ships them carry their debugging information (libstdc++-6.dll
# is 24 MB of which 2 MB remain).
foreach(name IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
  cmake_path(NORMAL_PATH source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The C++ runtime's ${name} is not where the compiler says: ${source}")
  endif()
  add_custom_command(OUTPUT ${bin}/${name}
                     COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${bin}/${name} ${source}
                     DEPENDS ${source})
  list(APPEND gathered ${bin}/${name})
  install(FILES ${bin}/${name} DESTINATION .)
endforeach()

file(WRITE ${bin}/qt.conf "[Paths]\nPrefix = .\nPlugins = .\n")
install(FILES ${bin}/qt.conf DESTINATION .)
add_custom_target(velmora_windows_runtime ALL DEPENDS ${gathered})

configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

# The project's licence; Qt's (Debian's statement of its copyrights, and the LGPL 3 it is
# shipped under with the GPL 3 that the LGPL builds on); the C++ runtime's (GCC's runtime
# library exception, and mingw-w64's for winpthreads).
set(licenses
  velmora.txt ${PROJECT_SOURCE_DIR}/resources/debian/copyright
  qt6-base.txt ${qt}/share/doc/qt6-base/copyright
  LGPL-3.txt /usr/share/common-licenses/LGPL-3
  GPL-3.txt /usr/share/common-licenses/GPL-3
  gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
  mingw-w64.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright)
while(licenses)
  list(POP_FRONT licenses name source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The licence file ${source} is missing")
  endif()
  install(FILES ${source} DESTINATION licenses RENAME ${name})
endwhile()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
