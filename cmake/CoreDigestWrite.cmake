# cmake -DINPUT=<file> -DOUTPUT=<header> -DMACRO=<name> -P CoreDigestWrite.cmake
# Writes the header only when the digest changed, so that a relinked but identical core rebuilds nothing.
file(SHA256 "${INPUT}" digest)
get_filename_component(input_name "${INPUT}" NAME)
set(content "#pragma once\n// Generated at build time: SHA-256 of ${input_name}.\n#define ${MACRO} \"${digest}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
