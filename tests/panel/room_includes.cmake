# Refuses an include that reaches up the editor kit's rooms: each room of src/panel may include
# itself and the rooms below it (kit ← windscreen; kit ← export; all three ← editor) and the src
# folders below the panel floor, never a folder above it (quen, shaders). Also refuses the
# folder's old flat paths ("panel/Header.h") anywhere in the tree and relative paths out of a
# room ("../").
# Usage: cmake -DROOT=<source tree> -P room_includes.cmake (fails listing every offending line).
# tests/panel/room_fixtures holds a small tree of such includes that this check must refuse.
cmake_minimum_required(VERSION 3.22)

# The floors the whole panel folder stands on.
set(below nam synth capture dsp rigs channels tuner appkit processor worlds)

set(FOLDER panel)
set(ROOMS kit windscreen export editor)
set(allowed_kit panel/kit ${below})
set(allowed_windscreen panel/kit panel/windscreen ${below})
set(allowed_export panel/kit panel/export ${below})
set(allowed_editor panel/kit panel/windscreen panel/export panel/editor ${below})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RoomIncludes.cmake)
