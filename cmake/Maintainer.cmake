# The package's maintainer, as Debian's tools take it: DEBFULLNAME and DEBEMAIL (which may also
# be "Name <address>" alone), read when the build is configured; an address without a name
# signs as the project. Without an address the package names the project with none: a
# placeholder that lintian reports as two errors, fine for a local package but not a release.
set(SEROVIN_PLACEHOLDER_MAINTAINER "The Tessel Serovin developers")
set(SEROVIN_MAINTAINER_NAME "$ENV{DEBFULLNAME}")
set(SEROVIN_MAINTAINER_MAIL "$ENV{DEBEMAIL}")
if(SEROVIN_MAINTAINER_MAIL MATCHES "^(.*[^ ]) *<([^>]*)>$")
  if(SEROVIN_MAINTAINER_NAME STREQUAL "")
    set(SEROVIN_MAINTAINER_NAME "${CMAKE_MATCH_1}")
  endif()
  set(SEROVIN_MAINTAINER_MAIL "${CMAKE_MATCH_2}")
endif()
string(STRIP "${SEROVIN_MAINTAINER_NAME}" SEROVIN_MAINTAINER_NAME)
string(STRIP "${SEROVIN_MAINTAINER_MAIL}" SEROVIN_MAINTAINER_MAIL)
if(SEROVIN_MAINTAINER_NAME STREQUAL "")
  set(SEROVIN_MAINTAINER_NAME "${SEROVIN_PLACEHOLDER_MAINTAINER}")
endif()

if(SEROVIN_MAINTAINER_MAIL STREQUAL "")
  set(SEROVIN_MAINTAINER "${SEROVIN_PLACEHOLDER_MAINTAINER}")
  set(SEROVIN_SIGNATURE "${SEROVIN_PLACEHOLDER_MAINTAINER} <>")
  message(STATUS "Package maintainer: the placeholder \"${SEROVIN_MAINTAINER}\" without an address; "
                 "set DEBFULLNAME and DEBEMAIL for a release")
else()
  set(SEROVIN_MAINTAINER "${SEROVIN_MAINTAINER_NAME} <${SEROVIN_MAINTAINER_MAIL}>")
  set(SEROVIN_SIGNATURE "${SEROVIN_MAINTAINER}")
  message(STATUS "Package maintainer: ${SEROVIN_MAINTAINER}")
endif()

# The changelog is signed by the same maintainer; the source's signature is the placeholder's.
set(SEROVIN_CHANGELOG_SOURCE ${CMAKE_SOURCE_DIR}/data/package/changelog)
set(SEROVIN_CHANGELOG ${CMAKE_BINARY_DIR}/generated/changelog)
file(READ ${SEROVIN_CHANGELOG_SOURCE} SEROVIN_CHANGELOG_TEXT)
string(REPLACE " -- ${SEROVIN_PLACEHOLDER_MAINTAINER} <>  " " -- ${SEROVIN_SIGNATURE}  "
       SEROVIN_CHANGELOG_TEXT "${SEROVIN_CHANGELOG_TEXT}")
# Written through a copy that changes only with its text, so that a new configure does not
# compress the changelog again.
file(WRITE ${SEROVIN_CHANGELOG}.new "${SEROVIN_CHANGELOG_TEXT}")
configure_file(${SEROVIN_CHANGELOG}.new ${SEROVIN_CHANGELOG} COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SEROVIN_CHANGELOG_SOURCE})
