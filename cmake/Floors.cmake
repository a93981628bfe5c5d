# The floors of the house: each product target on one floor, the lowest first. A target links
# only targets on floors below its own, so every arrow of the dependency graph points down and
# no circle can form. velmora_check_floors() stops the configuration at a link that points
# sideways or up, and at a target in a product folder that stands on no floor (a new room
# gets its floor here). Tools, tests, benchmarks and fuzzers stand outside and link any floor.
# It checks the folders it is given, by default every product folder: a build that takes only
# some (Windows) names those it has.
set(VELMORA_PRODUCT_FOLDERS
  d2xx_api printable library_file device_link terminal_logic terminal_window app d2xx_tty
  d2xx_tty/ports instrument_sim)
set(VELMORA_FLOORS
  # the D2XX declarations; the one rule for making outside bytes printable
  "d2xx_api velmora_printable"
  # Qt-free rooms on those alone: the library-file check; the tty library's objects
  "library_file d2xx_tty_objects d2xx_tty_floor"
  # the run-time binding; the tty library as linked and as the two D2XX files; the instrument
  "device_link d2xx_tty_core d2xx_tty_ftd2xx d2xx_tty_pellanox instrument_sim_core"
  # the screen ring, poll tick and command entry; the port lister
  "terminal_logic velmora-ports velmora-instrument"
  # the window, and the build-time tool that scales its logo
  "terminal_window velmora_scale_logo"
  # what the program does before and around the window
  "velmora_app"
  # the two programs
  "velmora velmora-m314")

function(velmora_check_floors)
  set(folders ${ARGN})
  if(NOT folders)
    set(folders ${VELMORA_PRODUCT_FOLDERS})
  endif()
  set(floor 0)
  foreach(line IN LISTS VELMORA_FLOORS)
    string(REPLACE " " ";" targets "${line}")
    foreach(target IN LISTS targets)
      set(floor_of_${target} ${floor})
    endforeach()
    math(EXPR floor "${floor} + 1")
  endforeach()
  foreach(folder IN LISTS folders)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # Custom steps (manual pages) and the resources Qt compiles into their target's floor.
      if(type STREQUAL "UTILITY" OR target MATCHES "_resources_[0-9]+$")
        continue()
      endif()
      if(NOT DEFINED floor_of_${target})
        message(FATAL_ERROR "${folder}/: target ${target} stands on no floor (cmake/Floors.cmake)")
      endif()
      set(links)
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(more ${target} ${property})
        if(more)
          list(APPEND links ${more})
        endif()
      endforeach()
      foreach(link IN LISTS links)
        if(NOT TARGET ${link} OR link MATCHES "_resources_[0-9]+$")
          continue()
        endif()
        get_target_property(imported ${link} IMPORTED)
        if(imported)
          continue()
        endif()
        if(NOT DEFINED floor_of_${link})
          message(FATAL_ERROR "${target} links ${link}, which is not in the house")
        elseif(NOT floor_of_${link} LESS floor_of_${target})
          message(FATAL_ERROR "${target} (floor ${floor_of_${target}}) links ${link} "
                              "(floor ${floor_of_${link}}): the arrow must point down")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
