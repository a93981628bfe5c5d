# A Windows program of the project: windowed (WinMain, no console window), with the project's
# icon and a version resource, installed into the top of the zip's folder.

set(VELMORA_COMPANY "Korvane,Inc.")

function(velmora_windows_program target caption)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  set(VELMORA_RC_ICON ${PROJECT_SOURCE_DIR}/resources/icon.ico)
  set(VELMORA_RC_MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/program.manifest)
  set(VELMORA_RC_PROGRAM ${target})
  set(VELMORA_RC_DESCRIPTION ${caption})
  set(VELMORA_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${VELMORA_RC_ICON} ${VELMORA_RC_MANIFEST})
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()
