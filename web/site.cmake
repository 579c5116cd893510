# Assembles the static site in one folder, at build time (the target site of a WebAssembly build
# with BOTS_SITE=ON): the play page as index.html, the replay page, the rules page, the page files
# (web/files.cmake), and the rules and bots in WebAssembly. Every address in its pages is relative,
# so that any static file server serves it under any path.
#   cmake -DOUT=<site folder> -DRULES_PAGE=<playserver's rules.html> -DMODULES=<folder of
#         rules/seeker/roller .js and .wasm> -DSOURCE_DIR=<project> -DBINARY_DIR=<build> -P site.cmake
include(${CMAKE_CURRENT_LIST_DIR}/files.cmake)
set(web ${CMAKE_CURRENT_LIST_DIR})

# The folder is made anew: never the project, the build or a folder holding either, whatever
# links lead there (a link named as the folder is removed, not followed).
if(OUT STREQUAL "")
  message(FATAL_ERROR "no folder for the site: -DOUT=<folder>")
endif()
get_filename_component(OUT "${OUT}" ABSOLUTE)
file(REAL_PATH "${OUT}" out_real)
foreach(kept "${SOURCE_DIR}" "${BINARY_DIR}")
  file(REAL_PATH "${kept}" kept_real)
  string(FIND "${kept_real}/" "${out_real}/" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "the site is not made into ${OUT}: it would delete ${kept}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# Addresses made relative: "/board.js" becomes "board.js", "/" the folder's own index ("./").
# An address never runs past the end of its line.
function(relative text_var)
  string(REGEX REPLACE "(href|src)=\"/([^\"\n]*)\"" "\\1=\"./\\2\"" text "${${text_var}}")
  string(REGEX REPLACE "(href|src)=\"\\./([^\"\n]+)\"" "\\1=\"\\2\"" text "${text}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()
# No icon to ask for: an empty one, in the head.
function(no_icon text_var)
  string(REPLACE "\n</head>\n" "\n<link rel=\"icon\" href=\"data:,\">\n</head>\n" text
         "${${text_var}}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# The play page, given the back end that keeps the games in the browser.
file(READ "${web}/play.html" page)
relative(page)
set(backend "\n<script src=\"backend.js\"></script>\n")
string(FIND "${page}" "${backend}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "web/play.html has no backend.js script to follow")
endif()
string(REPLACE "${backend}"
       "${backend}<script src=\"rules.js\"></script>\n<script src=\"local.js\"></script>\n" page
       "${page}")
no_icon(page)
file(WRITE "${OUT}/index.html" "${page}")

# The replay page of a kept game or of a record file; its addresses are relative already.
file(READ "${web}/site_replay.html" page)
no_icon(page)
file(WRITE "${OUT}/replay.html" "${page}")

# The rules page, as playserver's.
file(READ "${RULES_PAGE}" page)
relative(page)
no_icon(page)
file(WRITE "${OUT}/rules.html" "${page}")

foreach(name IN LISTS web_served_files web_site_files)
  file(COPY_FILE "${web}/${name}" "${OUT}/${name}")
endforeach()
foreach(module rules seeker roller)
  foreach(ext js wasm)
    file(COPY_FILE "${MODULES}/${module}.${ext}" "${OUT}/${module}.${ext}")
  endforeach()
endforeach()

# A static site: no address from the root of a server, none of another site.
file(GLOB pages "${OUT}/*.html")
set(bad "")
foreach(path IN LISTS pages)
  file(STRINGS "${path}" lines REGEX "(href|src)=\"(/|https?:)")
  foreach(line IN LISTS lines)
    get_filename_component(name "${path}" NAME)
    string(APPEND bad "\n${name}: ${line}")
  endforeach()
endforeach()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "these lines of the site's pages name an address that is not relative:${bad}")
endif()
