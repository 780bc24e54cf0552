# Included by CTest for each executable that norq_test_suites registered,
# with norq_target, norq_exe, norq_list, norq_prefix and norq_dir set:
# lists the executable's suites (again only when it is newer than the kept
# list) and adds one test per suite.
if(NOT EXISTS "${norq_exe}")
  add_test("${norq_prefix}${norq_target}_NOT_BUILT" "${norq_exe}")
  return()
endif()
if(NOT EXISTS "${norq_list}" OR "${norq_exe}" IS_NEWER_THAN "${norq_list}")
  execute_process(COMMAND "${norq_exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${norq_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE norq_out ERROR_VARIABLE norq_err RESULT_VARIABLE norq_rc)
  if(NOT norq_rc EQUAL 0)
    file(REMOVE "${norq_list}")
    add_test("${norq_prefix}${norq_target}_NOT_LISTED" "${norq_exe}" --gtest_list_tests)
    return()
  endif()
  # Only the suite lines are kept; what the comments of parameterised
  # tests print must not split or bracket the list.
  string(REPLACE ";" "," norq_out "${norq_out}")
  string(REPLACE "[" "(" norq_out "${norq_out}")
  string(REPLACE "]" ")" norq_out "${norq_out}")
  string(REPLACE "\n" ";" norq_lines "${norq_out}")
  set(norq_found "")
  foreach(norq_line IN LISTS norq_lines)
    if(norq_line MATCHES "^([^ #]+)\\.( .*)?$")
      list(APPEND norq_found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN norq_found "\n" norq_text)
  file(WRITE "${norq_list}" "${norq_text}\n")
endif()
file(STRINGS "${norq_list}" norq_suites)
foreach(norq_suite IN LISTS norq_suites)
  add_test("${norq_prefix}${norq_suite}" "${norq_exe}" "--gtest_filter=${norq_suite}.*")
  set_tests_properties("${norq_prefix}${norq_suite}" PROPERTIES WORKING_DIRECTORY "${norq_dir}")
endforeach()
