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
  set(installed ${page_file})
  file(READ ${input} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  if(text MATCHES "^\\.so man1/([^\n]+)\n?$")
    # Another page under a second name: installed as the link itself, which man follows only
    # within a manual tree. In the build tree the page is the other page's whole text, so that
    # "man -l build/man/${page}" reads as "man ${page}" will once installed.
    set(installed ${PROJECT_BINARY_DIR}/man/links/${page})
    configure_file(${input} ${installed} COPYONLY)
    set(source ${CMAKE_MATCH_1})
    if(EXISTS ${PROJECT_SOURCE_DIR}/resources/man/${source}.in)
      string(APPEND source .in)
    endif()
    set(input ${PROJECT_SOURCE_DIR}/resources/man/${source})
  endif()
  if(source MATCHES "\\.in$")
    configure_file(${input} ${page_file} @ONLY)
  else()
    configure_file(${input} ${page_file} COPYONLY)
  endif()
  add_custom_command(OUTPUT ${page_file}.gz
    COMMAND ${VELMORA_GZIP} -9n -c ${installed} > ${page_file}.gz
    DEPENDS ${installed}
    COMMENT "Compressing the manual page ${page}")
  string(MAKE_C_IDENTIFIER ${page} id)
  add_custom_target(velmora_man_${id} DEPENDS ${page_file}.gz)
  add_dependencies(velmora_man_pages velmora_man_${id})
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
