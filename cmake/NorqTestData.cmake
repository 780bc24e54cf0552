# norq_json_schema_suite(<test target>)
#
# Gives the test target NORQ_JSON_SCHEMA_SUITE_DIR: the JSON Schema Test
# Suite in ../shared/testdata beside the repository, or beside the
# repository this one was cloned from.
function(norq_json_schema_suite target)
  set(suite ${CMAKE_SOURCE_DIR}/../shared/testdata/json-schema-test-suite)
  if(NOT EXISTS ${suite})
    execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} remote get-url origin
                    OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(origin AND IS_DIRECTORY ${origin})
      set(suite ${origin}/../shared/testdata/json-schema-test-suite)
    endif()
  endif()
  get_filename_component(suite ${suite} ABSOLUTE)
  target_compile_definitions(${target} PRIVATE NORQ_JSON_SCHEMA_SUITE_DIR="${suite}")
endfunction()
