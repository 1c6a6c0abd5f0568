# What the repository's root CMakeLists gives the helper service, for a build of the service alone
# (the Windows cross build): language level, output folder, build settings, the header-only libraries of the host,
# GoogleTest from Debian's sources, and the digest of the core it starts, here the stand-in core.
set(HELPER_STANDALONE ON)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The compiler cache and the unity builds of the whole tree.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ProjectBuildSettings.cmake)

# Boost.Asio/Beast (compiled by this build, cmake/BoostCompiled.cmake) and nlohmann-json come from the host's
# headers: only their own folders of the host's include directory join the include path, never the host's C
# library headers.
set(HELPER_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's boost/ and nlohmann/ headers lie")
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(name boost nlohmann)
  if(NOT EXISTS ${host_headers}/${name})
    file(CREATE_LINK ${HELPER_HOST_INCLUDE_DIR}/${name} ${host_headers}/${name} SYMBOLIC)
  endif()
endforeach()
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}
                      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${host_headers})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BoostCompiled.cmake)
boost_compile_once()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}
                      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${host_headers})

set(HELPER_GOOGLETEST_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
add_library(helper_gtest STATIC ${HELPER_GOOGLETEST_DIR}/src/gtest-all.cc ${HELPER_GOOGLETEST_DIR}/src/gtest_main.cc)
target_include_directories(helper_gtest SYSTEM PUBLIC ${HELPER_GOOGLETEST_DIR}/include)
target_include_directories(helper_gtest PRIVATE ${HELPER_GOOGLETEST_DIR})

# The line framing the three programs share.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../../shared ${CMAKE_BINARY_DIR}/shared)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CoreDigest.cmake)
# The service of this build starts the stand-in core of its tests.
core_digest_header(TARGET helper_fake_core OUTPUT ${CMAKE_BINARY_DIR}/generated/core_digest.h
                   MACRO TAMSK_CORE_SHA256 LIBRARY tamsk_core_digest)
