# Refuses an include that reaches up the layers. Each folder may include only itself and the
# folders listed for it; the libraries are linked in the same order, so what the link would only
# catch for code (not for a header's inline parts or types) is caught here for every include.
#   cmake -DTANDREL_ROOT=<tree> -P CheckLayers.cmake

cmake_minimum_required(VERSION 3.25)

# Most specific first: the first prefix a path starts with names its layer.
set(LAYERS
  installer/core installer platform story facetracking
  project/views project recording/views recording app/core app)

set(below_platform)
set(below_installer/core platform)
set(below_story installer/core platform)
set(below_facetracking story installer/core platform)
set(below_project facetracking story installer/core platform)
set(below_recording project facetracking story installer/core platform)
set(below_app/core recording project facetracking story installer/core platform)
# The widgets of a subsystem sit on its core; the record window reuses the project's widgets.
set(below_project/views project facetracking story installer/core platform)
set(below_recording/views project/views recording project facetracking story installer/core platform)
set(below_app app/core recording/views project/views recording project facetracking story
  installer/core platform)
set(below_installer installer/core platform)

function(layer_of path out)
  foreach(layer IN LISTS LAYERS)
    if(path MATCHES "^${layer}/")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

if(NOT TANDREL_ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DTANDREL_ROOT=<source tree>")
endif()

set(faults)
foreach(top platform story facetracking project recording app installer)
  file(GLOB_RECURSE sources RELATIVE ${TANDREL_ROOT}
    ${TANDREL_ROOT}/${top}/*.cpp ${TANDREL_ROOT}/${top}/*.h)
  foreach(source IN LISTS sources)
    layer_of(${source} from)
    file(STRINGS ${TANDREL_ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      layer_of(${included} to)
      # A path outside the layers is a neighbour in the same folder or a generated file.
      if(to STREQUAL "" OR to STREQUAL from)
        continue()
      endif()
      if(to IN_LIST below_${from})
        continue()
      endif()
      list(APPEND faults "${source} includes ${included}, but ${to}/ is not below ${from}/")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that reach up the layers:\n  ${text}")
endif()
