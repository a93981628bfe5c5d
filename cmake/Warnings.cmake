option(VELMORA_WERROR "Treat compiler warnings as errors" OFF)

# Applies the project's warning set to one target.
function(velmora_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VELMORA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
      -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
      -Wconversion -Wsign-conversion -Wold-style-cast
      $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
  endif()
endfunction()
