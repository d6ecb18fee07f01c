# The Windows installer, package/zorvane-<version>-x64.msi, made by the `msi`
# target with wixl (msitools) from the programs built here:
# packaging/windows/make-msi.cmake does the work, so that the installer tests
# can make one of another version from the same programs.
if(NOT TARGET zorvane OR NOT TARGET zorvane-cli)
  return()
endif()
file(GLOB ZORVANE_MSI_DIALOGS ${PROJECT_SOURCE_DIR}/packaging/windows/dialogs/*.idt)
set(ZORVANE_MSI ${CMAKE_BINARY_DIR}/package/zorvane-${PROJECT_VERSION}-x64.msi)
add_custom_command(
  OUTPUT ${ZORVANE_MSI}
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DPROGRAMS=$<TARGET_FILE_DIR:zorvane> -DWORK_DIR=${CMAKE_BINARY_DIR}/msi
          -DOUTPUT=${ZORVANE_MSI} -P ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi.cmake
  DEPENDS zorvane zorvane-cli ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi.cmake
          ${PROJECT_SOURCE_DIR}/packaging/windows/zorvane.wxs.in
          ${PROJECT_SOURCE_DIR}/packaging/windows/Environment.idt ${ZORVANE_MSI_DIALOGS}
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Building the MSI with wixl"
  VERBATIM)
add_custom_target(msi DEPENDS ${ZORVANE_MSI})
