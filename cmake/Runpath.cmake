# Library search paths of the built and installed ELF files.
#
# Only the two programs carry a RUNPATH, and only to find their D2XX library, which they load
# by bare file name. Everything else they need (Qt, libstdc++) comes from the system's library
# directories, so nothing else gets a search path: not the D2XX libraries, not the simulated
# instrument, whatever qt_standard_project_setup() put into CMAKE_INSTALL_RPATH.
#
# No entry may be empty: the dynamic loader reads an empty entry as the working directory, so
# a program started from a folder holding a stray libQt6Core.so.6 or FTD2XX.DLL would load
# it. CMake's own build-tree RUNPATH always has one, and more as padding, when the installed
# RUNPATH differs from the built one (it rewrites the file in place on installation). So the
# programs are linked once with the RUNPATH that serves both places: the private library
# directory of an installed copy, then the program's own directory, where the build puts the
# D2XX files. On installation the second entry is cut off, which needs no padding.
set(CMAKE_INSTALL_RPATH "")

# The RUNPATH of a program that loads a D2XX library file from VELMORA_PRIVATE_LIBDIR, and
# its install rule.
function(velmora_install_program target)
  set(installed "$ORIGIN/../${VELMORA_PRIVATE_LIBDIR}")
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${installed};$ORIGIN")
  # RUNPATH rather than RPATH, so LD_LIBRARY_PATH still comes first.
  target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    file(RPATH_SET
      FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
      NEW_RPATH \"${installed}\")")
endfunction()
