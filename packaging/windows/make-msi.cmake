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
# Apps & features' size: the installed files in KiB, rounded up.
set(bytes 0)
file(GLOB installed ${files}/*.exe ${files}/*.txt)
foreach(file IN LISTS installed)
  file(SIZE ${file} size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR ZORVANE_ESTIMATED_KIB "(${bytes} + 1023) / 1024")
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

# Tables wixl cannot write are imported afterwards from IDT files (tab
# separated, CR LF): the Environment table for the PATH entry, and the
# dialogs that a double-clicked package shows (welcome or maintenance,
# progress, then the end).
function(import_idt source)
  get_filename_component(name ${source} NAME)
  file(READ ${source} table)
  string(REPLACE "\n" "\r\n" table "${table}")
  file(WRITE ${WORK_DIR}/${name} "${table}")
  run(${MSIBUILD} ${msi} -i ${WORK_DIR}/${name})
endfunction()
# A sequence as wixl wrote it, with more rows; each further argument
# ACTION=NUMBER moves an action wixl placed.
function(extend_sequence table rows)
  run(${MSIINFO} export ${msi} ${table})
  string(REGEX REPLACE "\r?\n$" "" sequence "${run_output}")
  foreach(move IN LISTS ARGN)
    string(REGEX MATCH "^([A-Za-z]+)=(-?[0-9]+)$" _ "${move}")
    string(REGEX REPLACE "\n${CMAKE_MATCH_1}\t\t-?[0-9]+" "\n${CMAKE_MATCH_1}\t\t${CMAKE_MATCH_2}"
           sequence "${sequence}")
  endforeach()
  file(WRITE ${WORK_DIR}/${table}.idt "${sequence}\r\n${rows}")
  run(${MSIBUILD} ${msi} -i ${WORK_DIR}/${table}.idt)
endfunction()

# The folder goes first in the system PATH ([INSTALLDIR];[~]), with the
# separator after it: uninstalling removes an entry with the separator that
# follows it, so a first entry leaves the PATH exactly as it was, where a
# last one ([~];[INSTALLDIR]) left a stray ";" under Wine.
import_idt(${packaging}/Environment.idt)
file(GLOB dialog_tables ${packaging}/dialogs/*.idt)
foreach(table IN LISTS dialog_tables)
  import_idt(${table})
endforeach()
# The PATH entry is written and removed by the two environment actions.
# WriteRegistryValues moves after RegisterProduct (6100), so that the size
# written into the product's entry is not overwritten by Wine's 0.
extend_sequence(InstallExecuteSequence
  "RemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n"
  WriteRegistryValues=6150)
# Before anything changes, a double-click shows the welcome step (Install
# or Cancel) or, when this product is installed, the maintenance step
# (Remove, then its confirmation, or Cancel); a command line that names
# what to remove (msiexec /x) skips it. Both come after the launch
# conditions (a newer version refuses at once) and before the costing
# (CostInitialize is 800), so that the REMOVE=ALL the confirmation sets
# decides the features' states as it does on a command line: Wine keeps the
# states its costing computed first. The progress dialog stays up while
# ExecuteAction runs; the negative numbers are the ends: success, cancelled,
# failed (Windows Installer wants the ends in both UI sequences).
set(ends "ExitDialog\t\t-1\r\nUserExit\t\t-2\r\nFatalError\t\t-3\r\n")
extend_sequence(InstallUISequence
  "WelcomeDlg\tNOT Installed\t150\r\nMaintenanceDlg\tInstalled AND NOT REMOVE\t160\r\n\
ProgressDlg\t\t1290\r\n${ends}")
extend_sequence(AdminUISequence "${ends}")

file(COPY_FILE ${msi} ${OUTPUT})
message(STATUS "MSI: ${OUTPUT}")
