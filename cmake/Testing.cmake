# One way to build and register a GoogleTest suite, for every folder under tests/ (the
# Windows cross build included: without QT_MAIN and TEST_D2XX nothing here needs Qt or the
# host's test libraries).
#
# velmora_add_gtest(<target>
#   SOURCES <file>...              the suite's sources
#   [LIBRARIES <library>...]       linked privately
#   [DEPENDS <target>...]          built before the suite (programs and files it runs or loads)
#   [DEFINITIONS <NAME=value>...]  compile definitions
#   [ENVIRONMENT <NAME=value>...]  the environment every discovered test runs in
#   [TIMEOUT <seconds>] [LABELS <label>...] [WORKING_DIRECTORY <dir>]
#   [DISCOVERY_TIMEOUT <seconds>]  for listing the tests (slow under an emulator)
#   [OUTPUT_DIRECTORY <dir>]       where the program is made; default: the folder's build dir
#   [QT_MAIN]      the window tests' main (tests/support/QtTestMain.cpp): a QApplication,
#                  offscreen unless the environment asks for another platform
#   [OWN_MAIN]     the sources bring their own main(); default: GoogleTest's
#   [QT_FREE]      the suite holds no Qt code: no moc, uic or rcc scans
#   [TEST_D2XX]    the suite loads the test D2XX library files: they are built first and their
#                  folders are compiled in (VELMORA_TEST_D2XX_DIR and the others)
#   [NO_PRETTY_VALUES]  test names keep the row's index or name, not its printed value
#   [NOT_DISCOVERED]    built only; a script runs it (under Xvfb, say))
#
# Every suite finds tests/support's headers and VELMORA_TEST_ARTIFACTS (where tests leave
# screenshots and logs). Tests are discovered when they run (DISCOVERY_MODE PRE_TEST), so a
# suite's program need not run at build time.

include(GoogleTest)

set(VELMORA_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
cmake_path(NORMAL_PATH VELMORA_TEST_SUPPORT_DIR)
# The folder the test D2XX library files are made under (tests/ in the build tree).
set(VELMORA_TEST_D2XX_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR})

function(velmora_add_gtest target)
  cmake_parse_arguments(ARG
    "QT_MAIN;OWN_MAIN;QT_FREE;TEST_D2XX;NO_PRETTY_VALUES;NOT_DISCOVERED"
    "TIMEOUT;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;OUTPUT_DIRECTORY"
    "SOURCES;LIBRARIES;DEPENDS;DEFINITIONS;ENVIRONMENT;LABELS"
    ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmora_add_gtest(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_QT_MAIN AND ARG_OWN_MAIN)
    message(FATAL_ERROR "velmora_add_gtest(${target}): QT_MAIN and OWN_MAIN exclude each other")
  endif()

  set(main_sources)
  if(ARG_QT_MAIN)
    set(main_sources ${VELMORA_TEST_SUPPORT_DIR}/QtTestMain.cpp)
    set(main_libraries Qt6::Test runtime_dir)
  elseif(ARG_OWN_MAIN)
    set(main_libraries)
  elseif(TARGET GTest::gtest_main)
    set(main_libraries GTest::gtest_main)
  else()
    # GoogleTest built from source for a cross build.
    set(main_libraries gtest_main)
  endif()
  if(TARGET GTest::gtest)
    list(APPEND main_libraries GTest::gtest)
  else()
    list(APPEND main_libraries gtest)
  endif()

  add_executable(${target} ${main_sources} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${VELMORA_TEST_SUPPORT_DIR})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${main_libraries})
  if(DEFINED VELMORA_TEST_ARTIFACTS)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_ARTIFACTS="${VELMORA_TEST_ARTIFACTS}")
  endif()
  if(ARG_TEST_D2XX)
    target_compile_definitions(${target} PRIVATE
      VELMORA_TEST_D2XX_DIR="${VELMORA_TEST_D2XX_DIR}"
      VELMORA_TEST_D2XX_MISSING_DIR="${VELMORA_TEST_D2XX_MISSING_DIR}"
      VELMORA_TEST_D2XX_UNLOADABLE_DIR="${VELMORA_TEST_D2XX_UNLOADABLE_DIR}"
      VELMORA_TEST_D2XX_BUILD_DIR="${VELMORA_TEST_D2XX_BUILD_DIR}"
      VELMORA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
      VELMORA_TRACE_D2XX_DIR="${VELMORA_TRACE_D2XX_DIR}")
    add_dependencies(${target} ${VELMORA_TEST_LIBRARIES})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  velmora_set_warnings(${target})
  if(ARG_QT_FREE)
    velmora_qt_free(${target})
  endif()
  if(ARG_NOT_DISCOVERED)
    return()
  endif()

  set(discover_options DISCOVERY_MODE PRE_TEST)
  if(ARG_NO_PRETTY_VALUES)
    list(APPEND discover_options NO_PRETTY_VALUES)
  endif()
  if(ARG_DISCOVERY_TIMEOUT)
    list(APPEND discover_options DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT})
  endif()
  if(ARG_WORKING_DIRECTORY)
    list(APPEND discover_options WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  set(properties)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(properties)
    gtest_discover_tests(${target} ${discover_options} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} ${discover_options})
  endif()
endfunction()
