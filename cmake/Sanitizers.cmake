option(VELMORA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# The sanitizer flags as usage requirements: velmora::sanitizers carries AddressSanitizer and
# UndefinedBehaviorSanitizer, velmora::ub_sanitizer the latter alone (for code that cannot take
# AddressSanitizer, such as a static program). Both are empty unless VELMORA_SANITIZE is on.
# The root CMakeLists links velmora::sanitizers into every target it and its folders add.
add_library(velmora_sanitizers INTERFACE)
add_library(velmora::sanitizers ALIAS velmora_sanitizers)
add_library(velmora_ub_sanitizer INTERFACE)
add_library(velmora::ub_sanitizer ALIAS velmora_ub_sanitizer)

if(VELMORA_SANITIZE)
  set(_velmora_ub_flags -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(velmora_ub_sanitizer INTERFACE ${_velmora_ub_flags})
  target_link_options(velmora_ub_sanitizer INTERFACE ${_velmora_ub_flags})
  set(_velmora_flags -fsanitize=address ${_velmora_ub_flags})
  target_compile_options(velmora_sanitizers INTERFACE ${_velmora_flags})
  target_link_options(velmora_sanitizers INTERFACE ${_velmora_flags})
endif()

# Takes the target-wide sanitizers off TARGET and gives it UndefinedBehaviorSanitizer alone.
# Call it right after the target is added, before anything else is linked to it.
function(velmora_ub_sanitizer_only target)
  set_property(TARGET ${target} PROPERTY LINK_LIBRARIES velmora::ub_sanitizer)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES velmora::ub_sanitizer)
  endif()
endfunction()
