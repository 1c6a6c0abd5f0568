# project_add_test(NAME <name> LABEL <program> SOURCES <files...> [LIBS <targets...>]
#                  [ENV <VAR=value...>] [TIMEOUT <seconds>] [COST <seconds>] [GTEST] [QTEST] [PROGRAM <target>]
#                  [LAUNCHER <command...>])
# One test registered with ctest under the label of the program it tests
# (orvane, tamskcore, helperservice, testing), so `ctest -L <program>` runs one program's tests.
# Without PROGRAM the test is an executable of its own. With PROGRAM it is one of several tests built into that
# executable, a unity build of all their sources (one compile of the shared headers per batch, one moc step, one
# link); ctest runs `<program> <name>`, and the program runs that test alone (orvane/tests/support/test_registry.h).
# With LAUNCHER, ctest runs the test's command through that command. COST, about how long a long test runs: ctest
# starts the costliest tests first where it has no timings of an earlier run (a fresh build), so that they overlap the
# others instead of trailing the run.
function(project_add_test)
  cmake_parse_arguments(T "GTEST;QTEST" "NAME;LABEL;TIMEOUT;COST;PROGRAM" "SOURCES;LIBS;ENV;ARGS;LAUNCHER" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  set(target ${T_NAME})
  if(T_PROGRAM)
    set(target ${T_PROGRAM})
  endif()
  set(command ${T_LAUNCHER} $<TARGET_FILE:${target}>)
  if(T_PROGRAM)
    list(APPEND command ${T_NAME})
  endif()
  if(NOT T_PROGRAM OR NOT TARGET ${target})
    add_executable(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_GTEST)
      find_package(GTest REQUIRED)
      target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    endif()
    if(T_QTEST)
      find_package(Qt6 REQUIRED COMPONENTS Test)
      target_link_libraries(${target} PRIVATE Qt6::Test)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    project_test_code(${target})
  endif()
  target_sources(${target} PRIVATE ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${command} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "BUILD_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  if(T_QTEST)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "${env}")
  if(T_COST)
    set_tests_properties(${T_NAME} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# project_test_code(<target>): test code is compiled for a quick build and easy debugging (-Og: a third less compile
# time than -O2 on the test programs); the libraries under test keep the build's optimisation.
function(project_test_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  endif()
endfunction()

# project_add_suite_target(): the target `suite`, what `make test` builds: the whole tree but the benchmarks no test
# runs (a full build makes those for bench/run.sh). A benchmark that a test runs is named with
# project_test_program(<target>). Called once, after all targets are defined.
function(project_test_program target)
  set_property(GLOBAL APPEND PROPERTY PROJECT_TEST_PROGRAMS ${target})
endfunction()

function(project_add_suite_target)
  get_property(parts GLOBAL PROPERTY PROJECT_TEST_PROGRAMS)
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    cmake_path(IS_PREFIX PROJECT_BENCH_DIR "${directory}" NORMALIZE in_bench)
    if(in_bench)
      continue()
    endif()
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
        list(APPEND parts ${target})
      endif()
    endforeach()
  endwhile()
  add_custom_target(suite)
  if(parts)
    add_dependencies(suite ${parts})
  endif()
endfunction()
