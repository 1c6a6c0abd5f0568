# ORVANE_SANITIZE=address|thread (`make sanitize`, a build of its own): every unit of the tree is instrumented, with
# AddressSanitizer and UndefinedBehaviorSanitizer together, or ThreadSanitizer alone (the two cannot share a
# program). A report ends the test that caused it.
set(ORVANE_SANITIZE "" CACHE STRING "Instrument the build: address (ASan and UBSan) or thread (TSan)")

if(ORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE is address or thread, not ${ORVANE_SANITIZE}")
endif()
