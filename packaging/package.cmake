# SPDX-License-Identifier: MIT
# The Debian package, made by CPack (see scripts/package): the program with what puts it
# in the desktop, its licence and its changelog.

set(FIWO_MAINTAINER "Seed f40e259a maintainers <maintainers@users.noreply.c-seed-f40e259a.example>")

# Debian's own documentation files: the licence in its machine-readable form, and the
# changelog, compressed as Debian wants it.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${docdir})
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(fiwo_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${docdir})
# All that the package holds, and no more: scripts/package builds this, also in a tree that
# has the tests, and CPack's install then builds nothing more (it would build everything).
add_custom_target(fiwo_package_contents)
add_dependencies(fiwo_package_contents fiwo fiwo_manual_page fiwo_changelog)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FIWO_MAINTAINER})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # fiwo_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FIWO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform, which Qt itself does not depend on: without it, in a Wayland
# session the program runs through XWayland, and where there is no XWayland it cannot start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The synopsis, then the long description (CPack indents it; an empty line parts it).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text chat between two stations over a serial line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FIWO is a text chat between two stations joined by a serial line: the first
serial port at 19200 bit/s, plain bytes, no framing. The other station is a
second FIWO or anything that speaks plain bytes, such as a terminal program or
a microcontroller.

Its one small window has a box that takes the link online or offline, an
entry field with its Send button, Poslat, and a log of the conversation.
While online it holds the port for itself alone, against programs that lock
with flock and with UUCP lock files. FIWO_COM1 names the port's device, such
as a USB serial adapter.")
include(CPack)
