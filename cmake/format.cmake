# Formats the project's C++ files by .clang-format (MODE=fix, the target format), or checks that
# none differs from it (MODE=check, the target format-check), at build time:
#   cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<project> -DMODE=fix|check -P format.cmake
# The files: the tracked *.cpp and *.h of the project's C++ folders (never a build folder or
# node_modules); every *.cpp and *.h in those folders where the project is no git checkout.
# Only clang-format 14 (Debian bookworm's): other versions lay out the same code differently.
set(folders core driver notation search random programs match play arena server viewer site web
  tests bench fuzz)

execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "clang-format version 14\\.")
  message(FATAL_ERROR "the C++ files are formatted with clang-format 14 (Debian: clang-format); "
                      "${CLANG_FORMAT} is: ${version}")
endif()

set(patterns "")
foreach(folder IN LISTS folders)
  list(APPEND patterns "${folder}/*.cpp" "${folder}/*.h")
endforeach()
execute_process(COMMAND git ls-files -- ${patterns} WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE tracked RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0)
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" files "${tracked}")
else()
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${patterns})
  list(FILTER files EXCLUDE REGEX "(^|/)node_modules/")
endif()
# A tracked file deleted and not yet committed is not there to format.
set(present "")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE_DIR}/${file}")
    list(APPEND present "${file}")
  endif()
endforeach()
set(files ${present})
if(files STREQUAL "")
  message(FATAL_ERROR "no C++ files found in ${SOURCE_DIR}")
endif()
list(LENGTH files count)

if(MODE STREQUAL "fix")
  execute_process(COMMAND "${CLANG_FORMAT}" -i ${files} WORKING_DIRECTORY "${SOURCE_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-format could not format the C++ files")
  endif()
  message(STATUS "formatted ${count} C++ files")
elseif(MODE STREQUAL "check")
  execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${files}
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "C++ files above differ from .clang-format: the target format fixes them")
  endif()
  message(STATUS "${count} C++ files as .clang-format lays them out")
else()
  message(FATAL_ERROR "MODE must be fix or check, not ${MODE}")
endif()
