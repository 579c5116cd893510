# The Debian package: `cpack -G DEB` in the build folder, or scripts/package.sh for a clean
# build. Everything comes from the install rules and the project's name and version.
set(BOTS_PACKAGE_MAINTAINER "Seed 5188ad24 maintainers <maintainers@users.noreply.c-seed-5188ad24.example>"
    CACHE STRING "Maintainer field of the Debian package (Name <address>)")

# A native Debian package holds its copyright and its changelog in its documentation folder.
set(bots_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${bots_changelog} @ONLY)
add_custom_command(OUTPUT ${bots_changelog}.gz COMMAND gzip -9nkf ${bots_changelog}
                   DEPENDS ${bots_changelog} VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${bots_changelog}.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${bots_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# seeker and roller are linked statically on purpose (see the top CMakeLists.txt).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BOTS_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BOTS_PACKAGE_MAINTAINER})
# Not "games": Debian puts those in /usr/games, which is not on every PATH (not on root's, nor
# on that of most service accounts), and harnesses, match servers and cluster workers start the
# bots by name.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the synopsis; CPack indents the rest as the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "two bots for an 8x8 board game of rabbits and traps
seeker chooses its move by an alpha-beta search over single steps, pushes
and pulls; roller plays a random one of every distinct move it can make.
A match harness starts a bot once per move with the game so far; the bot
prints its setup or move and exits.
.
arena plays games and tournaments between bots and referees them with the
full rules; record2html turns a game record into a page that replays it;
playserver lets a person play the bots in a web browser.")
# seeker and roller are linked statically; the tools need the C and C++ runtimes,
# which dpkg-shlibdeps finds. The pages record2html writes are read in a web browser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# arena --cluster speaks to Dask.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "www-browser, python3-distributed")
include(CPack)
