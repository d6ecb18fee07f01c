# Builds the MSI from programs already built:
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=<repo> -DPROGRAMS=<folder with the .exe>
#         -DWORK_DIR=<scratch folder> -DOUTPUT=<file.msi> -P make-msi.cmake
# The build's `msi` target runs it with the project's version; the installer
# tests run it again with a higher one for the upgrade.
cmake_minimum_required(VERSION 3.25)
foreach(name VERSION SOURCE_DIR PROGRAMS WORK_DIR OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make-msi.cmake needs -D${name}=...")
  endif()
endforeach()
find_program(WIXL wixl REQUIRED)
find_program(MSIINFO msiinfo REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

set(packaging ${SOURCE_DIR}/packaging/windows)
set(files ${WORK_DIR}/files)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${files})
# wixl takes sources by paths relative to where it runs.
file(COPY ${PROGRAMS}/zorvane.exe ${PROGRAMS}/zorvane-cli.exe ${SOURCE_DIR}/ui/icons/zorvane.ico
     DESTINATION ${files})
# The users' README: its source is UTF-8 with a BOM and LF; Windows gets CR LF.
configure_file(${packaging}/README.txt ${files}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${SOURCE_DIR}/LICENSE ${files}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

set(ZORVANE_MSI_VERSION ${VERSION})
configure_file(${packaging}/zorvane.wxs.in ${WORK_DIR}/zorvane.wxs @ONLY)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(msi ${WORK_DIR}/zorvane.msi)
run(${WIXL} -a x64 -o ${msi} ${WORK_DIR}/zorvane.wxs)

# wixl has no <Environment>: the PATH entry is added as a table afterwards,
# with the two actions that write and remove it.
run(${MSIINFO} export ${msi} InstallExecuteSequence)
string(REGEX REPLACE "\r?\n$" "" sequence "${run_output}")
file(WRITE ${WORK_DIR}/InstallExecuteSequence.idt
     "${sequence}\r\nRemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n")
file(READ ${packaging}/Environment.idt environment)
string(REPLACE "\n" "\r\n" environment "${environment}")
file(WRITE ${WORK_DIR}/Environment.idt "${environment}")
run(${MSIBUILD} ${msi} -i ${WORK_DIR}/Environment.idt)
run(${MSIBUILD} ${msi} -i ${WORK_DIR}/InstallExecuteSequence.idt)

file(COPY_FILE ${msi} ${OUTPUT})
message(STATUS "MSI: ${OUTPUT}")
