# Fuzz targets: small files defining LLVMFuzzerTestOneInput over one parser, each with a committed seed corpus.
#
# ORVANE_FUZZ=ON (a clang build of its own, `make fuzz`): every unit is instrumented for libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, and each target becomes a libFuzzer program in <build>/fuzz,
# with a <name>.seeds file naming its seed corpus for scripts/run-fuzzers.sh. Otherwise (the usual build, any
# compiler): each target is linked with testing/fuzz/replay_main.cpp and ctest replays its seed corpus, so
# every input that once crashed stays a regression test.
option(ORVANE_FUZZ "Build the libFuzzer targets (clang) instead of the programs" OFF)

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (CXX=clang++)")
  endif()
  # The function check is left out: clang 14 cannot emit it for coroutines ("Cannot represent a difference across
  # sections").
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# project_add_fuzz_target(NAME <name> LABEL <program> SOURCES <files...> CORPUS <dir> [LIBS <targets...>])
function(project_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ORVANE_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.seeds "${F_CORPUS}\n")
    add_dependencies(fuzzers ${F_NAME})
  elseif(ORVANE_BUILD_TESTS)
    project_add_test(NAME ${F_NAME}_corpus LABEL ${F_LABEL}
                     SOURCES ${F_SOURCES} ${CMAKE_SOURCE_DIR}/testing/fuzz/replay_main.cpp
                     LIBS ${F_LIBS} ARGS ${F_CORPUS})
  endif()
endfunction()
