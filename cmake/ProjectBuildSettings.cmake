# Settings every target of the three programs shares: the compiler cache when one is installed, unity builds, line
# tables and split debug information, and one warnings setting.

# ccache, when installed and no other launcher was chosen; never required.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  endif()
endif()

# Unity builds: each target's sources are compiled in batches, one unit per batch, so the heavy headers (Asio, Qt,
# nlohmann::json) are parsed and their templates instantiated once per batch instead of once per file. Turn off to
# compile file by file. Measured on clean builds: the application's test folders in batches of 4, 8, 16 and whole
# folders took 511, 419, 394 and 376 s of CPU time; the whole tree 1222 s in batches of 8, 1153 s in batches of 16. Once
# the application's code had grown, its views compiled in 19 % less time in batches of 32 than of 16.
option(ORVANE_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${ORVANE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 32)
# GCC warns of a class that uses a file-local type when the class is defined in an included file, as every source is
# in a unity unit: that warning is meant for headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
endif()

# GCC collects its garbage from a heap of 128 MB on (the default on machines with more than 1 GB), many times over in
# a unit that reaches 1.5 GB; collecting only once the heap has doubled past 1 GB cut 5-16 % off the largest units'
# compile for a fifth more memory (about 1.4-1.9 GB at the peak).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()

# Line tables only in the default build (RelWithDebInfo): backtraces and profiles keep their files and lines, and the
# compiler spends a fifth to a third less on each unit. A Debug build keeps full debug information.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Debug information in .dwo files beside the objects: the linker no longer copies it into every test executable.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()

# Fields left out of a designated initializer keep their defaults: that is how records and options are built.
set(PROJECT_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# project_apply_warnings(): gives every compiled target defined under the source tree the project's warnings.
# Called once, after all targets are defined.
function(project_apply_warnings)
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
         AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
      endif()
    endforeach()
  endwhile()
endfunction()
