# The Debian package, made by CPack's DEB generator (scripts/package.sh): everything the
# install rules put under the prefix, plus the package's copyright file and changelog.
# Dependencies come from dpkg-shlibdeps, reading the installed ELF files. The package is
# native (its version has no Debian revision), so its changelog is changelog.gz.

set(VELMORA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${VELMORA_DOCDIR})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${VELMORA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog
          > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(velmora_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${VELMORA_DOCDIR})

# Everything the package ships and nothing else: the test helpers and benchmarks are not built
# for it (scripts/package.sh builds this target with the install rules' dependency on "all"
# switched off). A shipped target missing here fails the packing, which cannot find its file.
add_custom_target(velmora_shipped)
foreach(target IN ITEMS velmora velmora-m314 velmora-instrument velmora-ports d2xx_tty_ftd2xx
                        d2xx_tty_pellanox velmora_man_pages velmora_debian_changelog)
  if(TARGET ${target})
    add_dependencies(velmora_shipped ${target})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane <velmora@korvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "terminal for one serial instrument behind an FTDI USB-serial converter")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack's DEB generator
# would escape for XML (an apostrophe becomes "&apos;").
file(READ ${PROJECT_SOURCE_DIR}/resources/debian/description CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/resources/debian/description)
set(CPACK_STRIP_FILES ON)
set(CPACK_VELMORA_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripComments.cmake)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries the programs link; the platform plugin that lets them
# run natively on a Wayland desktop is loaded at run time, so it is named here. A Recommends,
# not a Depends: on X11 the programs need no Wayland at all, and apt installs recommended
# packages by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

include(CPack)
