# Packages: on Windows the zip (cpack) and the MSI (the `msi` target), on
# Linux the Debian package (cpack's DEB generator), one file each.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackageZip.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/PackageMsi.cmake)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(${CMAKE_CURRENT_LIST_DIR}/PackageDeb.cmake)
endif()
