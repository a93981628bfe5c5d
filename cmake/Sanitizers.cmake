option(VELMORA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Gives TARGET the sanitizers of a sanitizer build (none unless VELMORA_SANITIZE), compiled
# and linked: AddressSanitizer and UndefinedBehaviorSanitizer, or the latter alone on a
# target that velmora_ub_sanitizer_only marks. velmora_set_warnings calls it for every
# target of the project. The choice is read when the build is generated, so the mark may
# come before or after this call.
function(velmora_set_sanitizers target)
  if(NOT VELMORA_SANITIZE)
    return()
  endif()
  set(_ub_only "$<BOOL:$<TARGET_PROPERTY:VELMORA_UB_SANITIZER_ONLY>>")
  set(_flags $<$<NOT:${_ub_only}>:-fsanitize=address>
    -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(${target} PRIVATE ${_flags})
  get_target_property(_type ${target} TYPE)
  if(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$")
    target_link_options(${target} PRIVATE ${_flags})
  endif()
endfunction()

# Marks TARGET for UndefinedBehaviorSanitizer alone, for code that cannot take
# AddressSanitizer, such as a static program and the libraries linked into it.
function(velmora_ub_sanitizer_only target)
  set_property(TARGET ${target} PROPERTY VELMORA_UB_SANITIZER_ONLY ON)
endfunction()
