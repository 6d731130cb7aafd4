# Refuses an include that reaches up the editor kit's rooms: each room of src/panel may include
# itself and the rooms below it (kit ← windscreen; kit ← export; all three ← editor) and the src
# folders below the panel floor, never a folder above it (quen, shaders). Also refuses the
# folder's old flat paths ("panel/Header.h") anywhere in the tree and relative paths out of a
# room ("../").
# Usage: cmake -DROOT=<source tree> -P room_includes.cmake (fails listing every offending line).
# tests/panel/room_fixtures holds a small tree of such includes that this check must refuse.
cmake_minimum_required(VERSION 3.22)

set(allowed_kit panel/kit)
set(allowed_windscreen panel/kit panel/windscreen)
set(allowed_export panel/kit panel/export)
set(allowed_editor panel/kit panel/windscreen panel/export panel/editor)
# The floors the whole panel folder stands on.
set(below nam synth capture dsp rigs channels tuner appkit processor worlds)

set(errors "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")

foreach(room kit windscreen export editor)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/panel/${room}/*.h ${ROOT}/src/panel/${room}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(top STREQUAL "panel")
        string(REGEX MATCH "^panel/[^/]+" top "${path}")
      endif()
      if(path MATCHES "\\.\\./")
        list(APPEND errors "${source}: ${path} leaves the room by a relative path")
      elseif(top MATCHES "^panel/" AND NOT path MATCHES "^panel/[^/]+$" AND NOT top IN_LIST allowed_${room})
        list(APPEND errors "${source}: ${path} is not a room below ${room}")
      elseif(NOT top MATCHES "^panel" AND IS_DIRECTORY ${ROOT}/src/${top} AND NOT top IN_LIST below)
        list(APPEND errors "${source}: ${path} is above the panel folder")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder src app plugin tests bench tools)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.mm)
  list(FILTER sources EXCLUDE REGEX "^tests/panel/room_fixtures/")
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      if(path MATCHES "^panel/[^/]+$")
        list(APPEND errors "${source}: ${path} is an old flat path (include it by its room)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n" text)
  message("${text}")
  list(LENGTH errors count)
  message(FATAL_ERROR "${count} include(s) refused")
endif()
