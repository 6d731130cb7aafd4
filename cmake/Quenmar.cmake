# Helpers shared by every folder's CMakeLists.txt.

# Warnings for our own code only; -ffp-contract=off keeps float results identical between
# builds with and without FMA (the fast maths and filters are specified bit-exact).
add_library(quen_flags INTERFACE)
target_compile_options(quen_flags INTERFACE -Wall -Wextra -ffp-contract=off)

function(quen_optional_subdirectory dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# quen_add_library(<folder> [FLAT] [DEPS targets...])
# Every .cpp below src/<folder> (FLAT: only those in the folder itself, its rooms being libraries
# of their own) becomes the static library quen_<folder>; its headers are included as
# "<folder>/Header.h" from src/. Dependencies that do not exist (yet) are skipped, so a folder can
# name a sibling before that sibling has landed.
function(quen_add_library folder)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS" ${ARGN})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(target quen_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
  if(sources)
    target_link_libraries(${target} PRIVATE quen_flags)
  endif()
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      target_link_libraries(${target} ${scope} ${dep})
    endif()
  endforeach()
endfunction()

# quen_add_tests(<folder> [JUCE] [NAME target] [GLOB pattern] [TIMEOUT seconds] [DEPS targets...] [LABELS labels...])
# Every tests/<folder>/*.cpp (or the files matching GLOB) goes into one GoogleTest executable,
# <folder>_tests (or NAME), linked with quen_<folder> and the shared test support (allocation and
# lock counters, a main). Its tests carry the folder's label and LABELS (`threads` also runs
# them under ThreadSanitizer). With TIMEOUT each of its tests fails when it runs longer: the
# guard of a test whose fault would be a complexity one (a linear walk gone quadratic).
function(quen_add_tests folder)
  cmake_parse_arguments(ARG "JUCE" "NAME;GLOB;TIMEOUT" "DEPS;LABELS" ${ARGN})
  if(NOT ARG_GLOB)
    set(ARG_GLOB *.cpp)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GLOB})
  if(NOT sources)
    return()
  endif()
  if(ARG_NAME)
    set(target ${ARG_NAME})
  else()
    set(target ${folder}_tests)
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE quen_flags GTest::gtest GTest::gmock)
  if(TARGET quen_${folder})
    target_link_libraries(${target} PRIVATE quen_${folder})
  endif()
  if(ARG_JUCE)
    target_link_libraries(${target} PRIVATE quen_test_main_juce)
  else()
    target_link_libraries(${target} PRIVATE quen_test_main)
  endif()
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      target_link_libraries(${target} PRIVATE ${dep})
    endif()
  endforeach()
  target_compile_definitions(${target} PRIVATE QUEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  quen_discover_tests(${target} ${folder} ${ARG_LABELS})
  if(ARG_TIMEOUT)
    set(timeout_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_timeout.cmake")
    file(WRITE "${timeout_script}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES TIMEOUT ${ARG_TIMEOUT})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${timeout_script}")
  endif()
endfunction()

# quen_add_written_then_read(<fixture> FILE <path> ENV <prefix> FILTER <gtest filter> LABEL <label>
#                            WRITER <test> <binary> <simd> READERS [<test> <binary> <simd>]...)
# One test run on several vector paths: the writer, on QUEN_SIMD=<simd>, writes what it gives to
# FILE (<prefix>_WRITE); each reader runs after it on its own path and build, reads it back
# (<prefix>_READ) and fails where it gives other bytes, so the paths and builds (and with them the
# machine kinds) are held to one result.
function(quen_add_written_then_read fixture)
  cmake_parse_arguments(ARG "" "FILE;ENV;FILTER;LABEL" "WRITER;READERS" ${ARGN})
  set(runs ${ARG_WRITER} ${ARG_READERS})
  list(LENGTH runs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR at_binary "${i} + 1")
    math(EXPR at_simd "${i} + 2")
    list(GET runs ${i} name)
    list(GET runs ${at_binary} binary)
    list(GET runs ${at_simd} simd)
    add_test(NAME ${name} COMMAND ${binary} --gtest_filter=${ARG_FILTER})
    if(i EQUAL 0)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QUEN_SIMD=${simd};${ARG_ENV}_WRITE=${ARG_FILE}"
                           FIXTURES_SETUP ${fixture} LABELS ${ARG_LABEL})
    else()
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QUEN_SIMD=${simd};${ARG_ENV}_READ=${ARG_FILE}"
                           FIXTURES_REQUIRED ${fixture} LABELS ${ARG_LABEL})
    endif()
  endforeach()
endfunction()

# quen_discover_tests(<target> labels...)
# Registers a GoogleTest executable's tests with CTest, with every label.
function(quen_discover_tests target)
  set(labels ${ARGN})
  # Labels are a list, and gtest_discover_tests writes its PROPERTIES as one flat argument list
  # (every label after the first would be lost): set them on the discovered tests from a script
  # CTest reads after the test list.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${label_script}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# quen_add_bench(<name> SOURCES files... [DEPS targets...])
# A Google Benchmark executable; built by the test command, run by hand.
function(quen_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE quen_flags benchmark::benchmark quen_test_support)
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      target_link_libraries(bench_${name} PRIVATE ${dep})
    endif()
  endforeach()
endfunction()

# quen_add_benches(<folder>)
# Every .cpp in bench/<folder> becomes its own benchmark executable bench_<folder>_<file>,
# linked with quen_<folder>, every library below it that exists, and the peers found on the
# system (JUCE's DSP module, zita-convolver, libsamplerate, soxr) so each benchmark can time
# its peer in the same run.
function(quen_add_benches folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target bench_${folder}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE quen_flags benchmark::benchmark quen_test_support)
    foreach(lib quen_${folder} ${ARGN} juce_modules quen_peers)
      if(TARGET ${lib})
        target_link_libraries(${target} PRIVATE ${lib})
      endif()
    endforeach()
  endforeach()
endfunction()

# quen_scene_determinism(<target>...)
# The scene folders (worlds, the scene model and renderer in quen, shaders) must give the same
# binary64 results on every machine and build: each operation rounded by itself, so no fused
# multiply-add contraction, no fast-math or anything implying it, and no -march (which would let
# the compiler choose instructions per machine). Configuring stops if the global flags ask for any.
function(quen_scene_determinism)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  if(flags MATCHES "(-ffast-math|-Ofast|-funsafe-math-optimizations|-fassociative-math|-freciprocal-math|-ffp-contract=fast|-march=|-mfma)")
    message(FATAL_ERROR "scene code must build without '${CMAKE_MATCH_1}': its results are specified bit for bit")
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  endforeach()
endfunction()

# quen_add_emulated_avx512(<folder> SOURCES files...)
# A test-only twin of quen_<folder>, quen_<folder>_emulated: the same sources, with the files that
# hold AVX-512 code or choose the path compiled a second time for AVX2 + FMA against a portable
# emulation of the AVX-512 intrinsics (src/simd/Avx512.h), so tests linked to the twin run the
# AVX-512 path on any CPU with AVX2 and FMA. Call it from the folder's CMakeLists.txt after
# quen_add_library, so the files' own compile options carry over.
function(quen_add_emulated_avx512 folder)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(library quen_${folder})
  set(twin ${library}_emulated)
  get_target_property(sources ${library} SOURCES)
  foreach(src ${ARG_SOURCES})
    get_filename_component(path ${src} ABSOLUTE)
    list(REMOVE_ITEM sources ${path})
    get_filename_component(stem ${src} NAME_WE)
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/emulated/${stem}.cpp)
    file(CONFIGURE OUTPUT ${wrapper} CONTENT "#include \"${path}\"\n")
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    # simde passes 512-bit values on the stack, which GCC notes as an ABI change.
    set_source_files_properties(${wrapper} PROPERTIES COMPILE_OPTIONS "${options};-mavx2;-mfma;-Wno-psabi"
                                COMPILE_DEFINITIONS QUEN_AVX512_EMULATED)
    list(APPEND sources ${wrapper})
  endforeach()
  add_library(${twin} STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES INTERFACE_INCLUDE_DIRECTORIES
          INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${library} ${property})
    if(value)
      set_target_properties(${twin} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
endfunction()
