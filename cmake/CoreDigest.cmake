# The expected SHA-256 digest of the core executable. TamskHelperService starts only a core with this
# digest and Orvane compares the helper's `ping` answer with it, so both are built from this one value:
# a header generated at build time from the built core, e.g.
#   #define TAMSK_CORE_SHA256 "<64 lowercase hexadecimal digits>"
set(_core_digest_script ${CMAKE_CURRENT_LIST_DIR}/CoreDigestWrite.cmake)

# core_digest_header(TARGET <executable target> OUTPUT <header> MACRO <name> LIBRARY <interface target>)
# Generates <header> defining <name> as the digest of <executable target>'s file, rebuilt whenever that
# target is; linking <interface target> puts the header on the include path and orders the build.
function(core_digest_header)
  cmake_parse_arguments(D "" "TARGET;OUTPUT;MACRO;LIBRARY" "" ${ARGN})
  get_filename_component(header_dir ${D_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${D_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:${D_TARGET}> -DOUTPUT=${D_OUTPUT} -DMACRO=${D_MACRO}
            -P ${_core_digest_script}
    DEPENDS ${D_TARGET} ${_core_digest_script}
    COMMENT "SHA-256 of ${D_TARGET} -> ${D_MACRO}"
    VERBATIM)
  add_custom_target(${D_LIBRARY}_header DEPENDS ${D_OUTPUT})
  add_library(${D_LIBRARY} INTERFACE)
  target_include_directories(${D_LIBRARY} INTERFACE ${header_dir})
  add_dependencies(${D_LIBRARY} ${D_LIBRARY}_header)
endfunction()

# The product's value: `tamsk_core_digest` with build/generated/core_digest.h, from the built TamskCore.
# A build without the core takes the digest from the cache value ORVANE_CORE_SHA256 instead.
function(tamsk_core_digest_library)
  set(header ${CMAKE_BINARY_DIR}/generated/core_digest.h)
  if(TARGET TamskCore)
    core_digest_header(TARGET TamskCore OUTPUT ${header} MACRO TAMSK_CORE_SHA256 LIBRARY tamsk_core_digest)
  else()
    set(ORVANE_CORE_SHA256 "" CACHE STRING "SHA-256 of the shipped TamskCore when it is not built here")
    file(CONFIGURE OUTPUT ${header}
         CONTENT "#pragma once\n#define TAMSK_CORE_SHA256 \"${ORVANE_CORE_SHA256}\"\n" @ONLY)
    add_library(tamsk_core_digest INTERFACE)
    target_include_directories(tamsk_core_digest INTERFACE ${CMAKE_BINARY_DIR}/generated)
  endif()
endfunction()
