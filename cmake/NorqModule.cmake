# norq_module(LAYER <1-5> DEPS <targets...> [TEST_DEPS <targets...>]
#             [EXCLUDE <files...>])
#
# Declares the module of the calling directory: src/a/b becomes the static
# library norq_a_b (alias norq::a_b). LAYER is the module's layer in the
# README's Layout table: 1 foundations, 2 protocols, clients and
# configuration, 3 records and persistence, 4 the data layer, 5 the
# service; its DEPS and TEST_DEPS name modules of that layer or the ones
# below (norq_check_layers in cmake/NorqLayers.cmake). Every *.cpp beside
# the CMakeLists.txt that is not a test (*_test.cpp), test support
# (testing_*.cpp) or a fuzz target (*_fuzz.cpp) goes into the library; the
# *_test.cpp files form one test executable norq_a_b_test whose cases
# CTest discovers. Test support
# that other modules' tests share (fixtures too large to compile in every
# test file) forms the library norq_a_b_testing (alias norq::a_b_testing),
# linked into the module's own tests; others name it in TEST_DEPS.
# With NORQ_UNITY the library and the test executable each compile their
# files a few at a time in one translation unit, so shared headers, the
# test framework's and the records' descriptions are compiled once per
# batch. The files of a module therefore give their file-local helpers
# names of their own.
function(norq_unity target)
  if(NORQ_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${NORQ_UNITY_BATCH_SIZE})
  endif()
endfunction()

function(norq_module)
  cmake_parse_arguments(M "" "LAYER" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  string(REPLACE "-" "_" name ${name})
  set(target norq_${name})
  # Every module missing its layer is named before the configuration
  # stops.
  if(NOT M_LAYER MATCHES "^[1-5]$")
    message(SEND_ERROR "src/${rel}/CMakeLists.txt: norq_module() needs LAYER 1 to 5, the "
            "layer of its row in the README's Layout table (1 foundations, 2 protocols, "
            "clients and configuration, 3 records and persistence, 4 the data layer, 5 the "
            "service)")
    set(M_LAYER "")
  endif()

  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  set(testing_sources)
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    if(base IN_LIST M_EXCLUDE)
      continue()
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(base MATCHES "^testing_.*\\.cpp$")
      list(APPEND testing_sources ${src})
    elseif(base MATCHES "_fuzz\\.cpp$")
      continue()
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${target} STATIC ${lib_sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    norq_unity(${target})
    norq_pch(${target} LIB)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
  add_library(norq::${name} ALIAS ${target})
  set(NORQ_MODULE_TARGET ${target} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY NORQ_LAYER_MODULES ${target})
  set_property(GLOBAL PROPERTY NORQ_LAYER_DIR_${target} ${rel})
  set_property(GLOBAL PROPERTY NORQ_LAYER_DEPS_${target} ${M_DEPS})
  set_property(GLOBAL PROPERTY NORQ_LAYER_DEPS_${target}_testing ${target} ${M_TEST_DEPS})
  set_property(GLOBAL PROPERTY NORQ_LAYER_TEST_DEPS_${target} ${M_TEST_DEPS})
  set_property(GLOBAL PROPERTY NORQ_LAYER_OF_${target} ${M_LAYER})
  set_property(GLOBAL PROPERTY NORQ_LAYER_OF_${target}_testing ${M_LAYER})

  if((NORQ_TESTS OR NORQ_BENCH) AND testing_sources)
    add_library(${target}_testing STATIC ${testing_sources})
    target_link_libraries(${target}_testing PUBLIC ${target} ${M_TEST_DEPS} GTest::gtest)
    norq_pch(${target}_testing TEST)
    add_library(norq::${name}_testing ALIAS ${target}_testing)
  endif()

  if(NORQ_TESTS AND test_sources)
    add_executable(${target}_test ${test_sources})
    target_link_libraries(${target}_test PRIVATE ${target} ${M_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    if(testing_sources)
      target_link_libraries(${target}_test PRIVATE ${target}_testing)
    endif()
    target_compile_definitions(${target}_test PRIVATE
        NORQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        NORQ_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    norq_unity(${target}_test)
    norq_pch(${target}_test TEST)
    norq_test_suites(${target}_test)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/NorqLayers.cmake)
