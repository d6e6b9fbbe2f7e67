# Helpers that give every library, program and test the same language level, warnings and
# sanitizer settings.

set(ZELVO_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
set(ZELVO_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/zelvo_test_suites.cmake")

function(zelvo_set_options target)
  target_compile_features(${target} PUBLIC cxx_std_23)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
  if(ZELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ZELVO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# zelvo_add_library(<target> [STATIC] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in include/, sources in src/.
function(zelvo_add_library target)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_features(${target} INTERFACE cxx_std_23)
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  zelvo_set_options(${target})
endfunction()

# zelvo_unity_library(<target>)
# Compiles a library's sources together in batches when ZELVO_UNITY_LIBS is set: for the libraries
# whose every source parses the same heavy headers (Qt, the UI layer), which dominates the
# sanitizer build. A library opts in once its sources share no file-local names.
function(zelvo_unity_library target)
  if(ZELVO_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELVO_UNITY_LIBS})
  endif()
endfunction()

# zelvo_add_executable(<target> SOURCES ... [DEPS ...])
function(zelvo_add_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  zelvo_set_options(${target})
endfunction()

# The shared main() of the test programs.
function(zelvo_test_main_library)
  if(TARGET zelvo_test_main)
    return()
  endif()
  add_library(zelvo_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/test_main.cpp")
  target_link_libraries(zelvo_test_main PUBLIC GTest::gtest GTest::gmock zelvo_test_wait)
  target_compile_definitions(zelvo_test_main PRIVATE ZELVO_LSAN_SUPPRESSIONS="${ZELVO_LSAN_SUPPRESSIONS}")
  zelvo_set_options(zelvo_test_main)
endfunction()

# A test or benchmark that reads the demo ROMs: built after them, with their paths as ZELVO_DEMO_SNES and ZELVO_DEMO_GBA.
function(zelvo_use_demo_roms target)
  if(TARGET ${target} AND TARGET zelvo_demo_snes)
    add_dependencies(${target} zelvo_demo_snes zelvo_demo_gba)
    target_compile_definitions(${target} PRIVATE ZELVO_DEMO_SNES="${ZELVO_DEMO_SNES}" ZELVO_DEMO_GBA="${ZELVO_DEMO_GBA}")
  endif()
endfunction()

# zelvo_add_test(<target> SOURCES ... [DEPS ...])
# A GoogleTest program; its cases are registered with CTest one by one. The shared main() sets
# the environment (offscreen Qt, SDL's dummy audio driver) and the sanitizer options.
function(zelvo_add_test target)
  if(NOT ZELVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  zelvo_test_main_library()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} zelvo_test_main)
  target_compile_definitions(${target} PRIVATE
    ZELVO_CPU_TESTS_DIR="${ZELVO_CPU_TESTS_DIR}"
    ZELVO_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZELVO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  zelvo_set_options(${target})
  if(ZELVO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELVO_UNITY_TESTS})
  endif()
  if(ZELVO_TEST_CXX_FLAGS)
    separate_arguments(test_flags NATIVE_COMMAND "${ZELVO_TEST_CXX_FLAGS}")
    target_compile_options(${target} PRIVATE ${test_flags})
  endif()
  # One CTest test per suite rather than per case: a sanitizer build's program start (loading the
  # libraries, the leak check at exit) costs more than most cases, and the cases of a suite share
  # their fixtures anyway.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(ZELVO_TEST_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZELVO_TEST_TARGET [==[${target}]==])
set(ZELVO_TEST_EMULATOR [==[$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>]==])
set(ZELVO_TEST_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZELVO_TEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
include([==[${ZELVO_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
