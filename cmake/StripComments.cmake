# CPack pre-build script: removes the compiler's .comment section from every ELF file about to
# be packed, as Debian's own packaging does after stripping; the files keep their build ids.
file(GLOB_RECURSE _velmora_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _velmora_staged)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_VELMORA_OBJCOPY}" --remove-section=.comment "${_file}"
                    RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "objcopy could not remove .comment from ${_file}")
    endif()
  endif()
endforeach()
