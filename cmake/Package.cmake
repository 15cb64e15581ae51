# The Debian package, made by CPack from what cmake/Install.cmake installs:
# scripts/package.sh builds it from a clean Release build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel-serovin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessel Serovin developers")
# cmake/Maintainer.cmake: from DEBFULLNAME and DEBEMAIL, or a placeholder.
set(CPACK_PACKAGE_CONTACT "${SEROVIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calm generative soundscape for a timed listening session")
set(CPACK_PACKAGE_DESCRIPTION
"Tessel Serovin plays a calm soundscape that is made live, note by note:
grains drop from a tank onto a plate, and every landing sounds one soft
note through a ping-pong delay and a reverb. Pick one of three sounds, a
length of 10, 20 or 30 minutes or no time limit, and the amounts of volume,
reverb and delay; the session fades in, counts down and fades out. The
same choices always give the same soundscape.

The package holds the application, tessel-serovin, with a menu entry and
media-key support, and tessel-render, which renders a session to an audio
file without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SEROVIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPackaged.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is what dpkg-shlibdeps finds the two programs linked with (X11 among them), plus what
# the framework opens at run time, which dpkg-shlibdeps cannot see: X11's extension library,
# without which no window opens; the cursor, screen-layout and screen-saver extensions, without
# which it runs with less; and a font, without which the screen draws no text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxss1, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
