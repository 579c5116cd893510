# The page files of web/, listed once: the programs embed them (web/CMakeLists.txt), playserver
# serves them by name (web/assets.h), and the static site copies them (web/site.cmake).
#
# Each file with where it goes:
#   served - a file a page loads by its address: embedded, served by playserver at /NAME, and
#            copied into the static site;
#   page   - a page or a page's file that the programs fill in or serve at an address of their
#            own (the play page at / and /game/ID, the replay page, the tournament page): embedded;
#   site   - the static site's own: its back end of the play page, its replay page's script, the
#            bots' worker; copied into the site only.
# The site's index.html is made from play.html, its replay.html from site_replay.html.
set(web_files_and_uses
  board.js served
  board.css served
  panel.js served
  panel.css served
  play.html page
  play.css served
  unit_input.js served
  play.js served
  replay.html page
  replay.css page
  score_graph.js page
  replay.js page
  hint.js served
  backend.js served
  rules.css served
  guide.html served
  guide.css served
  guide.js served
  guide_data.js served
  tournament.html page
  tournament.css page
  tournament.js page
  local.js site
  site_replay.js site
  replay_tools.js served
  explore.js served
  bot_worker.js site)

# The lists each user reads, in the order above: web_embedded_files (the programs' assets),
# web_served_files and web_site_files (beside the served ones in the static site).
set(web_embedded_files "")
set(web_served_files "")
set(web_site_files "")
set(web_file "")
foreach(word IN LISTS web_files_and_uses)
  if(web_file STREQUAL "")
    set(web_file ${word})
    continue()
  endif()
  if(word STREQUAL "served")
    list(APPEND web_embedded_files ${web_file})
    list(APPEND web_served_files ${web_file})
  elseif(word STREQUAL "page")
    list(APPEND web_embedded_files ${web_file})
  elseif(word STREQUAL "site")
    list(APPEND web_site_files ${web_file})
  else()
    message(FATAL_ERROR "web/files.cmake: ${web_file} goes to \"${word}\", not served, page or site")
  endif()
  set(web_file "")
endforeach()
if(NOT web_file STREQUAL "")
  message(FATAL_ERROR "web/files.cmake: ${web_file} has no use")
endif()
