# The include check of a folder built in rooms, for `cmake -P` scripts that set, before including
# this file: FOLDER (the src folder, e.g. dsp), ROOMS (its rooms) and allowed_<room> for each room
# (the rooms and other src folders that room may include). Refuses, listing every offending line:
# - in src/<FOLDER>/<room>, an include of a room or src folder not in allowed_<room>;
# - in src/<FOLDER>/<room>, a relative path out of the room ("../");
# - anywhere in src, app, plugin, tests, bench and tools, the folder's old flat paths
#   ("<FOLDER>/Header.h").
# tests/<FOLDER>/room_fixtures holds a small tree of such includes the check must refuse; it is
# left out of the flat-path scan of the real tree.
cmake_minimum_required(VERSION 3.22)

set(errors "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")

foreach(room ${ROOMS})
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/${FOLDER}/${room}/*.h ${ROOT}/src/${FOLDER}/${room}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(top STREQUAL FOLDER)
        string(REGEX MATCH "^${FOLDER}/[^/]+" top "${path}")
      endif()
      if(path MATCHES "\\.\\./")
        list(APPEND errors "${source}: ${path} leaves the room by a relative path")
      elseif((top MATCHES "^${FOLDER}/" OR IS_DIRECTORY ${ROOT}/src/${top}) AND NOT top IN_LIST allowed_${room})
        list(APPEND errors "${source}: ${path} is above the ${room} room")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(top_folder src app plugin tests bench tools)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${top_folder}/*.h ${ROOT}/${top_folder}/*.cpp ${ROOT}/${top_folder}/*.mm)
  list(FILTER sources EXCLUDE REGEX "^tests/${FOLDER}/room_fixtures/")
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "${include_regex}")
    foreach(line ${lines})
      string(REGEX REPLACE "${include_regex}.*" "\\1" path "${line}")
      if(path MATCHES "^${FOLDER}/[^/]+$")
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
