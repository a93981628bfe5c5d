# The test D2XX library as Windows DLLs (tests/windows and tests/windows_program):
# velmora_add_windows_test_d2xx(<target> <directory> <file name> <operation it lacks, or "">)
# adds one copy to VELMORA_WINDOWS_TEST_DLLS in the caller's scope.

# The fake device as a DLL, from the same source as the Linux test libraries. Nothing in it is
# declared dllexport: the .def file of each copy, written from the operation list, is its whole
# export table, with undecorated names also where __stdcall decorates them (i686).
add_library(windows_test_d2xx_objects OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestD2xxLibrary.cpp)
target_link_libraries(windows_test_d2xx_objects PRIVATE fake_d2xx)
velmora_set_warnings(windows_test_d2xx_objects)

function(velmora_add_windows_test_d2xx target directory file_name lacking)
  set(exports ${VELMORA_D2XX_OPERATIONS})
  if(lacking)
    list(REMOVE_ITEM exports ${lacking})
  endif()
  list(APPEND exports TestD2xx_State)
  list(JOIN exports "\n  " export_lines)
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "EXPORTS\n  ${export_lines}\n")
  add_library(${target} MODULE ${def_file})
  target_link_libraries(${target} PRIVATE windows_test_d2xx_objects fake_d2xx)
  velmora_set_warnings(${target})
  if(VELMORA_MINGW_SHARED_RUNTIME)
    # A D2XX DLL needs nothing beside it, wherever it is put (system32), as FTDI's needs none.
    target_link_options(${target} PRIVATE -static)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Lets the undecorated names of the .def file stand for the __stdcall symbols (FT_Open@8).
    target_link_options(${target} PRIVATE LINKER:--enable-stdcall-fixup)
  endif()
  get_filename_component(name_we ${file_name} NAME_WE)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name_we} SUFFIX ".DLL" LIBRARY_OUTPUT_DIRECTORY ${directory})
  list(APPEND VELMORA_WINDOWS_TEST_DLLS ${target})
  set(VELMORA_WINDOWS_TEST_DLLS ${VELMORA_WINDOWS_TEST_DLLS} PARENT_SCOPE)
endfunction()
