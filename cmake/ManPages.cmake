# Manual pages: resources/man/NAME.1, or NAME.1.in with @PROJECT_VERSION@ and
# @CMAKE_INSTALL_FULL_LIBDIR@ filled in, is compressed with gzip -9n (no name or time stamp, so
# the same page gives the same bytes) into the build tree and installed into share/man/man1.
find_program(VELMORA_GZIP gzip REQUIRED)
if(NOT TARGET velmora_man_pages)
  add_custom_target(velmora_man_pages ALL)
endif()

function(velmora_add_man_page source)
  string(REGEX REPLACE "\\.in$" "" page ${source})
  set(input ${PROJECT_SOURCE_DIR}/resources/man/${source})
  set(page_file ${PROJECT_BINARY_DIR}/man/${page})
  if(source MATCHES "\\.in$")
    configure_file(${input} ${page_file} @ONLY)
  else()
    configure_file(${input} ${page_file} COPYONLY)
  endif()
  add_custom_command(OUTPUT ${page_file}.gz
    COMMAND ${VELMORA_GZIP} -9nf -k ${page_file}
    DEPENDS ${page_file}
    COMMENT "Compressing the manual page ${page}")
  string(MAKE_C_IDENTIFIER ${page} id)
  add_custom_target(velmora_man_${id} DEPENDS ${page_file}.gz)
  add_dependencies(velmora_man_pages velmora_man_${id})
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
