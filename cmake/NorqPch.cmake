# Precompiled headers shared by the modules: the standard library for every
# library, the same with GoogleTest and GoogleMock for every test executable
# and test-support library. Most translation units spend a few
# seconds parsing exactly these headers; compiled once per build they cost
# that once. Only headers outside the project go in, so a change to our
# own headers rebuilds no more than before, and the layer check still sees
# every include of ours.
#
# GCC takes a precompiled header only where every macro it was built with
# is defined the same way, so both are built with what every target has:
# -pthread (added to every compilation for that reason; it only defines
# _REENTRANT) and, for tests, GTEST_HAS_PTHREAD. Macros that a target adds
# beyond those ({fmt}'s, Boost's, the test data paths) do not appear in
# these headers and do no harm; {fmt} itself stays out, as the modules
# without norq::base do not define its FMT_SHARED.
option(NORQ_PCH "Precompile the standard library's and the test framework's headers" ON)

set(NORQ_PCH_HEADERS
    <algorithm> <array> <atomic> <cerrno> <charconv> <chrono> <cmath> <condition_variable>
    <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream>
    <functional> <future> <limits> <map> <memory> <mutex> <optional> <set> <shared_mutex>
    <sstream> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility>
    <variant> <vector> <unistd.h>)

if(NORQ_PCH)
  add_compile_options(-pthread)
  set(stub ${CMAKE_BINARY_DIR}/norq_pch_stub.cpp)
  file(WRITE ${stub} "")
  add_library(norq_pch_lib STATIC ${stub})
  target_precompile_headers(norq_pch_lib PRIVATE ${NORQ_PCH_HEADERS})
  if(NORQ_TESTS OR NORQ_BENCH)
    add_library(norq_pch_test STATIC ${stub})
    target_link_libraries(norq_pch_test PRIVATE GTest::gmock)
    target_precompile_headers(norq_pch_test PRIVATE ${NORQ_PCH_HEADERS} <gtest/gtest.h>
                              <gmock/gmock.h>)
  endif()
endif()

# norq_pch(<target> LIB|TEST): compile <target> with the shared headers of
# a library or of a test.
function(norq_pch target kind)
  if(NORQ_PCH)
    string(TOLOWER ${kind} kind)
    target_precompile_headers(${target} REUSE_FROM norq_pch_${kind})
  endif()
endfunction()
