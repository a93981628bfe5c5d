# The Debian package, made by CPack's DEB generator (scripts/package.sh): everything the
# install rules put under the prefix, plus the package's copyright file and changelog.
# Dependencies come from dpkg-shlibdeps, reading the installed ELF files, and the fonts below.
# The package is native (its version has no Debian revision), so its changelog is changelog.gz.

set(VELMORA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${VELMORA_DOCDIR})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${VELMORA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog
          > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(velmora_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${VELMORA_DOCDIR})

# The udev rule that gives the local seat's user the FTDI adapters' ttys. udev reads package
# rules from /usr/lib/udev/rules.d (where /lib is /usr/lib, Debian 12 and 13 alike) and
# /usr/local/lib/udev/rules.d, so under either prefix the rule takes effect as installed; under
# any other prefix it has to be copied into /etc/udev/rules.d.
set(VELMORA_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed, relative to the prefix or absolute")
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/70-velmora.rules
        DESTINATION ${VELMORA_UDEV_RULES_DIR})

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
# The faces the window asks for (terminal_window/Fonts.cpp), or their metric twins: Liberation
# Sans, Liberation Sans Narrow and Liberation Mono for Arial, Arial Narrow and Courier. Nothing
# else brings them: fontconfig is content with any font, and with DejaVu alone the screen is
# drawn in another face and the window grows. Debian 13's fonts-liberation (2.x) has no Narrow;
# it is a package of its own there, and part of fonts-liberation 1.x on Debian 12.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, fonts-liberation-sans-narrow | fonts-liberation (<< 1:2)")
# postinst applies the udev rule to the adapters plugged in already (where udev runs); postrm
# makes udev forget it. Installed with the modes Debian requires of maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/debian/postinst
                                       ${PROJECT_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
