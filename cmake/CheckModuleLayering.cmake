# cmake -DSRC_DIR=<orvane/src> -DMODULES=<lowest;...;highest> -DSCREEN_FEATURES=<lowest;...;highest>
#       -P CheckModuleLayering.cmake
# Fails when a file of a module includes a header of a module listed after it, and when a file of a feature under
# screens/ includes a header of a feature listed after it (or of a folder of screens/ that is not listed).
cmake_minimum_required(VERSION 3.25)
set(failures "")

# check_layers(<folder under SRC_DIR> <order> <include prefix>): every file below each listed folder of <folder>
# includes "<prefix><name>/..." only for a <name> at or before its own place in <order>.
function(check_layers folder order prefix)
  foreach(layer IN LISTS order)
    list(FIND order ${layer} level)
    file(GLOB_RECURSE files ${SRC_DIR}/${folder}${layer}/*.h ${SRC_DIR}/${folder}${layer}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^#include \"${prefix}[a-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"${prefix}([a-z0-9_]+)/.*" "\\1" included "${line}")
        list(FIND order ${included} included_level)
        if(included_level GREATER level OR (prefix AND included_level EQUAL -1))
          file(RELATIVE_PATH name ${SRC_DIR} ${file})
          string(APPEND failures "  ${name} includes ${prefix}${included}/, a layer above ${folder}${layer}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_layers("" "${MODULES}" "")
if(SCREEN_FEATURES)
  check_layers("screens/" "${SCREEN_FEATURES}" "screens/")
  file(GLOB folders LIST_DIRECTORIES true ${SRC_DIR}/screens/*)
  foreach(folder IN LISTS folders)
    get_filename_component(feature ${folder} NAME)
    if(IS_DIRECTORY ${folder} AND NOT feature IN_LIST SCREEN_FEATURES)
      string(APPEND failures "  screens/${feature}/ is in no place of the features' order\n")
    endif()
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "Module order (lowest first): ${MODULES}\nFeature order: ${SCREEN_FEATURES}\n${failures}")
endif()
