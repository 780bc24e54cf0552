# norq_test_suites(<target> [TEST_PREFIX <prefix>]) registers one CTest test
# per Google Test suite of the test executable <target>, named <prefix> and
# the suite's name, which runs the suite's tests in one process
# (--gtest_filter=<suite>.*). A process per suite rather than per test
# spares the sanitizer build most of its start-up costs (registering the
# instrumented globals, the leak check at exit), which took about half of
# the test run on two cores.
#
# The suites are listed when CTest runs (as DISCOVERY_MODE PRE_TEST does),
# and listed again only after the executable changed. An executable that
# is missing or cannot list its tests registers one failing test.
function(norq_test_suites target)
  cmake_parse_arguments(S "" "TEST_PREFIX" "" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(norq_target \"${target}\")
set(norq_exe \"$<TARGET_FILE:${target}>\")
set(norq_list \"${list_file}\")
set(norq_prefix \"${S_TEST_PREFIX}\")
set(norq_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/NorqTestSuitesList.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
