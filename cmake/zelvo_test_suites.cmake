# Read by CTest before it runs the tests: registers one test per GoogleTest suite of a test program,
# named <program>/<suite>, each running every case of its suite in one process. The program is asked
# for its suites again only when it is newer than the last listing.
#
# Set by the including file: ZELVO_TEST_PROGRAM, ZELVO_TEST_TARGET, ZELVO_TEST_WORKDIR, ZELVO_TEST_LIST and
# ZELVO_TEST_EMULATOR (a wrapper the cases run under, such as one that provides an X display; may be empty).

if(NOT EXISTS "${ZELVO_TEST_PROGRAM}")
  add_test("${ZELVO_TEST_TARGET}/NOT_BUILT" "${ZELVO_TEST_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${ZELVO_TEST_LIST}" OR "${ZELVO_TEST_PROGRAM}" IS_NEWER_THAN "${ZELVO_TEST_LIST}")
  execute_process(COMMAND "${ZELVO_TEST_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${ZELVO_TEST_WORKDIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    # A program that cannot list its cases is one failing test, so the run shows it.
    add_test("${ZELVO_TEST_TARGET}/LISTING_FAILED" "${ZELVO_TEST_PROGRAM}" --gtest_list_tests)
    set_tests_properties("${ZELVO_TEST_TARGET}/LISTING_FAILED" PROPERTIES WORKING_DIRECTORY "${ZELVO_TEST_WORKDIR}")
    file(REMOVE "${ZELVO_TEST_LIST}")
    return()
  endif()
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      # A suite is listed once it has a case.
      list(APPEND suites "${suite}")
      set(suite "")
    endif()
  endforeach()
  file(WRITE "${ZELVO_TEST_LIST}" "set(zelvo_suites [==[${suites}]==])\n")
endif()

include("${ZELVO_TEST_LIST}")
foreach(suite IN LISTS zelvo_suites)
  set(name "${ZELVO_TEST_TARGET}/${suite}")
  add_test("${name}" ${ZELVO_TEST_EMULATOR} "${ZELVO_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${ZELVO_TEST_WORKDIR}"
    SKIP_REGULAR_EXPRESSION "zelvo-test: every selected case was skipped")
endforeach()
