# Refuses an include that reaches up the layers. Each folder may include only itself and the
# folders listed for it; the libraries are linked in the same order, so what the link would only
# catch for code (not for a header's inline parts or types) is caught here for every include.
#   cmake -DTANDREL_ROOT=<tree> [-DTANDREL_MAP=<map page>] -P CheckLayers.cmake
# With a map page, also holds the page to the code: its table of layers lists every layer, none
# before a layer it stands on, and every file the page names exists.

cmake_minimum_required(VERSION 3.25)

# Most specific first: the first prefix a path starts with names its layer.
# story/ has an order of its own, from the bottom: face records, layers, scenes, the library
# (stories, characters, catalogue), which holds the pages.
set(STORY story/library story/scenes story/layers story/faces)
set(LAYERS
  installer/core installer platform story/faces story/layers story/scenes story/library facetracking
  project/views project recording/views recording app/core app)

set(below_platform)
set(below_installer/core platform)
set(below_story/faces installer/core platform)
set(below_story/layers story/faces installer/core platform)
set(below_story/scenes story/layers story/faces installer/core platform)
set(below_story/library story/scenes story/layers story/faces installer/core platform)
set(below_facetracking ${STORY} installer/core platform)
set(below_project facetracking ${STORY} installer/core platform)
set(below_recording project facetracking ${STORY} installer/core platform)
set(below_app/core recording project facetracking ${STORY} installer/core platform)
# The widgets of a subsystem sit on its core; the record window reuses the project's widgets.
set(below_project/views project facetracking ${STORY} installer/core platform)
set(below_recording/views project/views recording project facetracking ${STORY} installer/core platform)
set(below_app app/core recording/views project/views recording project facetracking ${STORY}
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

if(TANDREL_MAP)
  file(STRINGS ${TANDREL_MAP} rows REGEX "^\\| `[^`]+/` \\|")
  set(mapped)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\| `([^`]+)/` \\|.*" "\\1" layer "${row}")
    if(NOT layer IN_LIST LAYERS)
      list(APPEND faults "the map lists ${layer}/, which is not a layer")
    endif()
    # A row may stand only on rows above it.
    foreach(earlier IN LISTS mapped)
      if(layer IN_LIST below_${earlier})
        list(APPEND faults "the map lists ${earlier}/ before ${layer}/, which it stands on")
      endif()
    endforeach()
    list(APPEND mapped ${layer})
  endforeach()
  foreach(layer IN LISTS LAYERS)
    if(NOT layer IN_LIST mapped)
      list(APPEND faults "the map has no row for ${layer}/")
    endif()
  endforeach()
  file(READ ${TANDREL_MAP} page)
  string(REGEX MATCHALL "`[a-z]+(/[A-Za-z_]+)*/[A-Za-z_]+\\.(cpp|h|cmake)`" named "${page}")
  list(REMOVE_DUPLICATES named)
  foreach(name IN LISTS named)
    string(REPLACE "`" "" name "${name}")
    if(NOT EXISTS ${TANDREL_ROOT}/${name})
      list(APPEND faults "the map names ${name}, which does not exist")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that reach up the layers:\n  ${text}")
endif()
