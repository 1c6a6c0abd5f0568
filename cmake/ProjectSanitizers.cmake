# ORVANE_SANITIZE=address|thread (`make sanitize`, a build of its own): every unit of the tree is instrumented, with
# AddressSanitizer and UndefinedBehaviorSanitizer together, or ThreadSanitizer alone (the two cannot share a
# program). A report ends the test that caused it. The vptr check is left out: with libstdc++'s shared-pointer
# control blocks it reports objects of the right type (their type information is not merged across units).
set(ORVANE_SANITIZE "" CACHE STRING "Instrument the build: address (ASan and UBSan) or thread (TSan)")

if(ORVANE_SANITIZE STREQUAL "address")
  # GCC's flow analysis over the instrumented code takes values for maybe uninitialized that are not (in Beast's
  # parser, libstdc++'s regex and a copied std::optional<QString>); the usual build keeps that warning.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE is address or thread, not ${ORVANE_SANITIZE}")
endif()

# project_test_asan_options(<test> <option=value>...): AddressSanitizer options of the address run for one test's
# processes only, for what a third-party library those processes load needs (the caller names the library and why).
function(project_test_asan_options test)
  if(ORVANE_SANITIZE STREQUAL "address")
    list(JOIN ARGN ":" options)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${options}")
  endif()
endfunction()
