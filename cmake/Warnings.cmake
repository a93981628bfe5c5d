option(VELMORA_WERROR "Treat compiler warnings as errors" OFF)

# What every target of the project is given, each one through this call: the project's warning
# set (the C++-only warnings on C++ sources only) and the sanitizers of a sanitizer build
# (velmora_set_sanitizers, Sanitizers.cmake).
function(velmora_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VELMORA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wunused -Wnull-dereference -Wformat=2
      -Wimplicit-fallthrough -Wconversion -Wsign-conversion
      $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast>
      $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
  endif()
  velmora_set_sanitizers(${target})
endfunction()
