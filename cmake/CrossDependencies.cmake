# The libraries a cross build needs, made for the target from what the host
# has: GoogleTest built from its Debian sources, CLI11 (header-only) copied
# into a staging prefix so that nothing points the build at /usr/include.

set(ZORVANE_STAGING_DIR ${CMAKE_BINARY_DIR}/staging)

file(COPY /usr/include/CLI DESTINATION ${ZORVANE_STAGING_DIR}/include)
file(COPY /usr/share/cmake/CLI11 DESTINATION ${ZORVANE_STAGING_DIR}/share/cmake)
set(CLI11_DIR ${ZORVANE_STAGING_DIR}/share/cmake/CLI11 CACHE PATH "CLI11 for the target" FORCE)
list(APPEND CMAKE_FIND_ROOT_PATH ${ZORVANE_STAGING_DIR})

if(ZORVANE_BUILD_TESTS)
  set(ZORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
  if(NOT EXISTS ${ZORVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${ZORVANE_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
