# Makes the rules page from the section on the rules of a Markdown page (docs/rules.md), at build
# time:
#   cmake -DSOURCE=docs/rules.md -DHEADING="..." -DCMARK=cmark-gfm -DOUT=rules.html -P rules_page.cmake
# The section runs from its heading to the next heading of its level or above. Its headings are
# raised so that its own becomes the page's first, and cmark-gfm turns it into HTML: raw HTML in
# the page is left out, never passed on. The build fails when the page has no such section.
file(READ "${SOURCE}" readme)
set(readme "\n${readme}")

# The heading, at whatever level it stands.
set(level "")
foreach(hashes "#" "##" "###" "####" "#####" "######")
  string(FIND "${readme}" "\n${hashes} ${HEADING}\n" at)
  if(NOT at EQUAL -1)
    set(level "${hashes}")
    break()
  endif()
endforeach()
if(level STREQUAL "")
  message(FATAL_ERROR "no section \"${HEADING}\" in ${SOURCE}")
endif()
math(EXPR at "${at} + 1")
string(SUBSTRING "${readme}" ${at} -1 section)

# The end: the first heading line of the same level or above after the section's own. Headings
# inside fenced code are not headings, so the search skips fenced blocks.
string(LENGTH "${level}" depth)
set(rest "${section}")
set(kept "")
set(fenced FALSE)
set(first TRUE)
while(NOT rest STREQUAL "")
  # One line at a time, its newline kept (the text may hold semicolons: no CMake lists here).
  string(FIND "${rest}" "\n" newline)
  if(newline EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    math(EXPR next "${newline} + 1")
    string(SUBSTRING "${rest}" 0 ${next} line)
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  if(line MATCHES "^```")
    if(fenced)
      set(fenced FALSE)
    else()
      set(fenced TRUE)
    endif()
  elseif(NOT fenced AND NOT first AND line MATCHES "^(#+) ")
    string(LENGTH "${CMAKE_MATCH_1}" d)
    if(d LESS_EQUAL depth)
      break()
    endif()
  endif()
  if(NOT fenced AND line MATCHES "^(#+) ")
    # Raised by the section's depth less one: its own heading becomes the page's first.
    string(LENGTH "${CMAKE_MATCH_1}" d)
    math(EXPR raised "${d} - ${depth} + 1")
    string(REPEAT "#" ${raised} new_hashes)
    string(REGEX REPLACE "^#+ " "${new_hashes} " line "${line}")
  endif()
  string(APPEND kept "${line}")
  set(first FALSE)
endwhile()

file(WRITE "${OUT}.md" "${kept}")
execute_process(COMMAND "${CMARK}" --extension table --to html "${OUT}.md"
                OUTPUT_VARIABLE body RESULT_VARIABLE status)
file(REMOVE "${OUT}.md")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CMARK} could not turn the rules into HTML")
endif()
file(WRITE "${OUT}" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>The rules</title>
<link rel=\"stylesheet\" href=\"/rules.css\">
</head>
<body>
<nav><a id=\"back-link\" href=\"/\">Back to the games</a></nav>
<main>
${body}</main>
</body>
</html>
")
