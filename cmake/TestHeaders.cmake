# GoogleTest and the standard headers the tests include, compiled once per
# build into a precompiled header that every test program reuses: parsing
# them is most of what compiling a test file costs. A test program gets it
# with zorvane_test_headers(target). The Qt tests are left out: Qt's
# position-independent code would not match it.
add_library(zorvane_test_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_headers.cc)
target_link_libraries(zorvane_test_headers PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(zorvane_test_headers PRIVATE
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <chrono> <filesystem> <functional> <optional> <random> <string> <string_view>
  <thread> <vector>)

function(zorvane_test_headers target)
  target_precompile_headers(${target} REUSE_FROM zorvane_test_headers)
endfunction()
