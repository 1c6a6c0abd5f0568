# Boost.Asio and Beast compiled once (BOOST_ASIO_SEPARATE_COMPILATION, BOOST_BEAST_SEPARATE_COMPILATION) instead of
# in every translation unit that includes them. The defines must agree in every unit and precompiled header of a
# program, so they travel with Boost::headers itself: whatever links Boost::headers gets them and the compiled
# library. Asio's SSL part is a library of its own (tamsk_asio_ssl) for the targets that use asio::ssl.

set(BOOST_COMPILED_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../boost_compiled)

# boost_compile_once(): call in the directory that found Boost (its Boost::headers target), before the targets
# that use Asio.
function(boost_compile_once)
  if(TARGET tamsk_asio)
    return()
  endif()
  find_package(Threads REQUIRED)
  get_target_property(boost_include_dirs Boost::headers INTERFACE_INCLUDE_DIRECTORIES)
  set(defines BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

  add_library(tamsk_asio STATIC ${BOOST_COMPILED_SOURCE_DIR}/asio.cpp ${BOOST_COMPILED_SOURCE_DIR}/beast.cpp)
  target_include_directories(tamsk_asio SYSTEM PUBLIC ${boost_include_dirs})
  target_compile_definitions(tamsk_asio PUBLIC ${defines})
  target_link_libraries(tamsk_asio PUBLIC Threads::Threads)
  if(WIN32)
    # Asio picks its Windows features by the target version: one version for the library and its users.
    target_compile_definitions(tamsk_asio PUBLIC _WIN32_WINNT=0x0A00)
    target_link_libraries(tamsk_asio PUBLIC ws2_32 mswsock)
  endif()
  target_link_libraries(Boost::headers INTERFACE tamsk_asio)

  find_package(OpenSSL QUIET)
  if(OpenSSL_FOUND)
    add_library(tamsk_asio_ssl STATIC ${BOOST_COMPILED_SOURCE_DIR}/asio_ssl.cpp)
    target_link_libraries(tamsk_asio_ssl PUBLIC tamsk_asio OpenSSL::SSL OpenSSL::Crypto)
  endif()
endfunction()
