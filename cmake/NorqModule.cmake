# norq_module(DEPS <targets...> [TEST_DEPS <targets...>] [EXCLUDE <files...>])
#
# Declares the module of the calling directory: src/a/b becomes the static
# library norq_a_b (alias norq::a_b). Every *.cpp beside the CMakeLists.txt
# that is not a test (*_test.cpp), test support (testing_*.cpp) or a fuzz
# target (*_fuzz.cpp) goes into the library; the *_test.cpp files form one
# test executable norq_a_b_test whose cases CTest discovers. Test support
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
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  string(REPLACE "-" "_" name ${name})
  set(target norq_${name})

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

# norq_check_layers() runs once every module is declared (the top-level
# CMakeLists.txt calls it last) and fails the configuration when a file of
# a module includes
# - the internal/ directory of another package: src/a/internal/ serves
#   only src/a/ and the directories below it (src/internal/ serves all);
# - a header of a module that is not among the module's dependencies,
#   direct or transitive: its DEPS for the module's own files, its DEPS
#   and TEST_DEPS for its tests (*_test.*) and test support (testing_*).
# A header belongs to the module of its directory, a testing_* header with
# a testing_*.cpp beside it (not a *_test one) to that module's test-support
# library. Only quoted includes are read; headers outside the modules (the
# system's, third parties', the helpers under tests/) are not checked.
# Reading just the #include lines keeps the check to a fraction of a
# second.
# The modules and other targets that the link items reach, themselves
# included; memoised per item.
function(_norq_layer_reach out)
  set(reach)
  foreach(item IN LISTS ARGN)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    string(REGEX REPLACE "^norq::" "norq_" item "${item}")
    get_property(known GLOBAL PROPERTY NORQ_LAYER_REACH_${item} SET)
    if(NOT known)
      set_property(GLOBAL PROPERTY NORQ_LAYER_REACH_${item} "")
      get_property(declared GLOBAL PROPERTY NORQ_LAYER_DEPS_${item} SET)
      if(declared)
        get_property(next GLOBAL PROPERTY NORQ_LAYER_DEPS_${item})
      elseif(TARGET ${item})
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      endif()
      if(declared OR TARGET ${item})
        if(NOT next)
          set(next)
        endif()
        _norq_layer_reach(below ${next})
        set_property(GLOBAL PROPERTY NORQ_LAYER_REACH_${item} ${item} ${below})
      endif()
    endif()
    get_property(item_reach GLOBAL PROPERTY NORQ_LAYER_REACH_${item})
    list(APPEND reach ${item_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# The quoted includes of files (paths below src_dir), without duplicates.
function(_norq_quoted_includes out src_dir)
  set(headers)
  foreach(file IN LISTS ARGN)
    file(STRINGS ${src_dir}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    list(TRANSFORM lines REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1")
    list(APPEND headers ${lines})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(norq_check_layers)
  get_property(modules GLOBAL PROPERTY NORQ_LAYER_MODULES)
  foreach(target IN LISTS modules)
    get_property(dir GLOBAL PROPERTY NORQ_LAYER_DIR_${target})
    set(module_of_${dir} ${target})
  endforeach()

  set(problems "")
  foreach(target IN LISTS modules)
    string(REGEX REPLACE "^norq_" "norq::" module_name ${target})
    get_property(dir GLOBAL PROPERTY NORQ_LAYER_DIR_${target})
    get_property(deps GLOBAL PROPERTY NORQ_LAYER_DEPS_${target})
    get_property(test_deps GLOBAL PROPERTY NORQ_LAYER_TEST_DEPS_${target})
    set(src_dir ${CMAKE_SOURCE_DIR}/src/${dir})
    file(GLOB lib_files RELATIVE ${src_dir} ${src_dir}/*.h ${src_dir}/*.cpp)
    set(test_files ${lib_files})
    list(FILTER lib_files EXCLUDE REGEX "_test\\.(h|cpp)$|^testing_")
    list(FILTER test_files INCLUDE REGEX "_test\\.(h|cpp)$|^testing_")
    foreach(kind lib test)
      if(kind STREQUAL "lib")
        _norq_layer_reach(reach ${deps})
        set(lists "DEPS")
      else()
        _norq_layer_reach(reach ${deps} ${test_deps})
        set(lists "DEPS or TEST_DEPS")
      endif()
      _norq_quoted_includes(headers ${src_dir} ${${kind}_files})
      list(FILTER headers EXCLUDE REGEX "^${dir}/[^/]*$")
      foreach(header IN LISTS headers)
        set(problem "")
        if(header MATCHES "^(.*)/internal/")
          set(owner ${CMAKE_MATCH_1})
          string(FIND "${dir}/" "${owner}/" at)
          if(NOT at EQUAL 0)
            set(problem "the internal/ of src/${owner}/ serves only src/${owner}/ and below")
          endif()
        endif()
        get_filename_component(header_dir ${header} DIRECTORY)
        if(NOT problem AND DEFINED module_of_${header_dir})
          set(used ${module_of_${header_dir}})
          get_filename_component(header_name ${header} NAME_WE)
          if(header_name MATCHES "^testing_" AND NOT header_name MATCHES "_test$"
             AND EXISTS ${CMAKE_SOURCE_DIR}/src/${header_dir}/${header_name}.cpp)
            string(APPEND used _testing)
          endif()
          if(NOT used IN_LIST reach)
            string(REGEX REPLACE "^norq_" "norq::" used_name ${used})
            set(problem "${used_name} is not among the ${lists} of ${module_name}, "
                        "direct or transitive")
          endif()
        endif()
        if(problem)
          string(REPLACE ";" "" problem "${problem}")
          foreach(file IN LISTS ${kind}_files)
            _norq_quoted_includes(file_headers ${src_dir} ${file})
            if(header IN_LIST file_headers)
              string(APPEND problems "  src/${dir}/${file} (${module_name}) includes "
                     "\"${header}\": ${problem}\n")
            endif()
          endforeach()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Includes that cross the module layers:\n${problems}")
  endif()
endfunction()
