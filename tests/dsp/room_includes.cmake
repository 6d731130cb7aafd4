# Refuses an include that reaches up the DSP rooms: each room of src/dsp may include itself and
# the rooms below it (core ← effects; core and the capture stage ← amp; all of them ← chain), and
# no other src folder but the output writer of appkit (core writes the FFT planner's wisdom). Also refuses the folder's old flat paths ("dsp/Header.h") anywhere in the
# tree and relative paths out of a room ("../").
# Usage: cmake -DROOT=<source tree> -P room_includes.cmake (fails listing every offending line).
# tests/dsp/room_fixtures holds a small tree of such includes that this check must refuse.
cmake_minimum_required(VERSION 3.22)

set(FOLDER dsp)
set(ROOMS core effects amp chain)
set(allowed_core dsp/core appkit)
set(allowed_effects dsp/core dsp/effects)
set(allowed_amp dsp/core dsp/amp capture nam)
set(allowed_chain dsp/core dsp/effects dsp/amp dsp/chain capture nam)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RoomIncludes.cmake)
