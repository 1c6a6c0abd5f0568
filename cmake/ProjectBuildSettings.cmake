# Settings every target of the three programs shares: one warnings setting.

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
