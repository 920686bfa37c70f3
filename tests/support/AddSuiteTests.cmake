# Registers the tests of one GoogleTest program with ctest, one entry per test
# suite: a test program starts the embedded engine once per process, which
# costs far more than most tests, so the tests of a suite share one process
# (each still makes its own database). The tests of the suites named in
# KESTRO_SEPARATE_SUITES are long: each of those stays an entry of its own, so
# that they run side by side. A failing test is named in the program's output
# (ctest --output-on-failure).
#
# Included by ctest (the test directory's TEST_INCLUDE_FILES) with
#   KESTRO_TEST_PROGRAM      the test program
#   KESTRO_TEST_LIST         the file of add_test calls made from its test list
#   KESTRO_SEPARATE_SUITES   suites whose tests run one per process
# The list is made again whenever the program is newer than it.

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)

if(NOT EXISTS "${KESTRO_TEST_PROGRAM}")
  get_filename_component(_program_name "${KESTRO_TEST_PROGRAM}" NAME)
  add_test(${_program_name}_NOT_BUILT ${_program_name}_NOT_BUILT)
  cmake_policy(POP)
  return()
endif()

if(NOT EXISTS "${KESTRO_TEST_LIST}" OR "${KESTRO_TEST_PROGRAM}" IS_NEWER_THAN "${KESTRO_TEST_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KESTRO_TEST_LIST}")
  execute_process(COMMAND "${KESTRO_TEST_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE _listed ERROR_VARIABLE _errors RESULT_VARIABLE _status TIMEOUT 120)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${KESTRO_TEST_PROGRAM} --gtest_list_tests failed (${_status}):\n${_errors}")
  endif()
  # A suite line is "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; a test
  # line is two blanks, the name and perhaps "  # GetParam() = ...".
  string(REPLACE ";" "\\;" _listed "${_listed}")
  string(REPLACE "\n" ";" _lines "${_listed}")
  set(_calls "")
  set(_suite "")
  set(_grouped "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  #.*" "" _line "${_line}")
    if(_line MATCHES "^  ([^ ]+)")
      set(_test "${CMAKE_MATCH_1}")
      if(_test MATCHES "^DISABLED_" OR _suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      if(_suite IN_LIST KESTRO_SEPARATE_SUITES)
        string(APPEND _calls "add_test([==[${_suite}.${_test}]==] [==[${KESTRO_TEST_PROGRAM}]==]"
               " [==[--gtest_filter=${_suite}.${_test}]==])\n"
               "set_tests_properties([==[${_suite}.${_test}]==] PROPERTIES"
               " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      elseif(NOT _suite IN_LIST _grouped)
        list(APPEND _grouped "${_suite}")
        # No skip expression: ctest takes a test whose output matches one as
        # skipped whatever its status, and a suite's output cannot show that
        # all its tests were skipped apart from all of them failing (both print
        # "[  PASSED  ] 0 tests."). A suite whose tests all skip passes; its
        # output lists them.
        string(APPEND _calls "add_test([==[${_suite}]==] [==[${KESTRO_TEST_PROGRAM}]==]"
               " [==[--gtest_filter=${_suite}.*]==])\n")
      endif()
    elseif(_line MATCHES "^([^ ]+)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${KESTRO_TEST_LIST}.tmp" "${_calls}")
  file(RENAME "${KESTRO_TEST_LIST}.tmp" "${KESTRO_TEST_LIST}")
endif()
include("${KESTRO_TEST_LIST}")
cmake_policy(POP)
