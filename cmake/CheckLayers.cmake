# Checks that the includes between the main program's folders point down
# (docs/mainapp-layers.md). Run as
#   cmake -DSOURCE_DIR=<repository> [-DEXTRA_FILE=<file> -DEXTRA_AS=<path>] -P cmake/CheckLayers.cmake
# Every #include "<folder>/..." or <folder/...> naming a folder of mainapp/ is
# looked up in the table below; an edge the table does not allow fails the run
# with the file, the line and the edge. Tests (any tests/ folder) sit above
# what they test and are not checked. EXTRA_FILE is checked as if it stood at
# EXTRA_AS (the check's own test uses it to show that a bad edge fails).

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR not given")
endif()

# The folders of mainapp/, each with the folders it may include. "flash/views"
# is the Flash-hosted views (a view folder); the rest of flash/ is the bridge,
# which knows no view. Framework, platform and library includes are not ours to check.
set(views_tier frame view2d view3d registration dialogs flash/views flash input document)
# The root wires what it makes; registration/ makes itself known through its
# commands and its self-checks register themselves, so the root needs none of it.
set(allowed_app          app document frame view2d view3d dialogs flash/views flash input automation)
set(allowed_automation   automation ${views_tier})
set(allowed_frame        ${views_tier})
# The 2-D views sit under the 3-D ones: what both need is in input/.
set(allowed_view2d       ${views_tier})
list(REMOVE_ITEM allowed_view2d view3d)
set(allowed_view3d       ${views_tier})
set(allowed_registration ${views_tier})
set(allowed_dialogs      ${views_tier})
set(allowed_flash/views  ${views_tier})
set(allowed_flash        flash)
# The input-mode machinery both kinds of view share knows no view.
set(allowed_input        input)
set(allowed_document     document)
set(known_folders app automation document frame view2d view3d registration dialogs flash input)

# The layer of a file (path relative to mainapp/), or empty for files not checked.
function(layer_of rel out)
  set(layer "")
  if(rel MATCHES "(^|/)tests/")
    set(layer "")
  elseif(rel STREQUAL "main.cpp")
    set(layer app)
  elseif(rel MATCHES "^flash/views/")
    set(layer flash/views)
  elseif(rel MATCHES "^([a-z0-9]+)/")
    list(FIND known_folders "${CMAKE_MATCH_1}" found)
    if(found GREATER -1)
      set(layer ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set_property(GLOBAL PROPERTY layer_violations 0)
function(check_file file rel)
  layer_of("${rel}" from)
  if(from STREQUAL "")
    return()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([a-z0-9]+)/([^>\"]*)[>\"]")
      continue()
    endif()
    set(to ${CMAKE_MATCH_1})
    set(rest ${CMAKE_MATCH_2})
    list(FIND known_folders "${to}" found)
    if(found EQUAL -1)
      continue()
    endif()
    if(to STREQUAL "flash" AND rest MATCHES "^views/")
      set(to flash/views)
    endif()
    list(FIND allowed_${from} "${to}" ok)
    if(ok EQUAL -1)
      message("mainapp/${rel}: ${from} may not include ${to}: ${line}")
      get_property(v GLOBAL PROPERTY layer_violations)
      math(EXPR v "${v} + 1")
      set_property(GLOBAL PROPERTY layer_violations ${v})
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/mainapp"
  "${SOURCE_DIR}/mainapp/*.cpp" "${SOURCE_DIR}/mainapp/*.h")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_DIR}/mainapp")
endif()
foreach(rel IN LISTS sources)
  check_file("${SOURCE_DIR}/mainapp/${rel}" "${rel}")
endforeach()
if(EXTRA_FILE)
  check_file("${EXTRA_FILE}" "${EXTRA_AS}")
endif()

get_property(violations GLOBAL PROPERTY layer_violations)
if(violations GREATER 0)
  message(FATAL_ERROR "CheckLayers: ${violations} include(s) run up against the layering of mainapp")
endif()
message(STATUS "CheckLayers: ${count} files of mainapp, every include points down")
