# Refuses an include that reaches up the DSP rooms: each room of src/dsp may include itself and
# the rooms below it (core ← effects; core and the capture stage ← amp; all of them ← chain), and
# no other src folder. Also refuses the folder's old flat paths ("dsp/Header.h") anywhere in the
# tree and relative paths out of a room ("../").
# Usage: cmake -DROOT=<source tree> -P room_includes.cmake (fails listing every offending line).
# tests/dsp/room_fixtures holds a small tree of such includes that this check must refuse.
cmake_minimum_required(VERSION 3.22)

set(allowed_core dsp/core)
set(allowed_effects dsp/core dsp/effects)
set(allowed_amp dsp/core dsp/amp capture nam)
set(allowed_chain dsp/core dsp/effects dsp/amp dsp/chain capture nam)

set(errors "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")

foreach(room core effects amp chain)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/dsp/${room}/*.h ${ROOT}/src/dsp/${room}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(top STREQUAL "dsp")
        string(REGEX MATCH "^dsp/[^/]+" top "${path}")
      endif()
      if(path MATCHES "\\.\\./")
        list(APPEND errors "${source}: ${path} leaves the room by a relative path")
      elseif((top MATCHES "^dsp/" OR IS_DIRECTORY ${ROOT}/src/${top}) AND NOT top IN_LIST allowed_${room})
        list(APPEND errors "${source}: ${path} is above the ${room} room")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder src app plugin tests bench tools)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.mm)
  list(FILTER sources EXCLUDE REGEX "^tests/dsp/room_fixtures/")
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      if(path MATCHES "^dsp/[^/]+$")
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
