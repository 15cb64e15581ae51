# Desktop integration: the programs, the menu entry, the icons and the software-centre
# metadata, installed under the usual prefix layout.
include(GNUInstallDirs)

set(SEROVIN_APP_ID org.tesselserovin.TesselSerovin)
set(SEROVIN_DATA_DIR ${CMAKE_SOURCE_DIR}/data)
set(SEROVIN_ICON_SVG ${SEROVIN_DATA_DIR}/icons/hicolor/scalable/apps/${SEROVIN_APP_ID}.svg)

install(TARGETS serovin_app tessel-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SEROVIN_DATA_DIR}/${SEROVIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SEROVIN_DATA_DIR}/${SEROVIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${SEROVIN_DATA_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The window shows the installed icon's own drawing: the SVG is compiled in, so the two
# cannot drift apart.
file(READ ${SEROVIN_ICON_SVG} SEROVIN_ICON_SVG_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SEROVIN_ICON_SVG})
configure_file(${CMAKE_SOURCE_DIR}/cmake/AppIconSvg.cpp.in ${CMAKE_BINARY_DIR}/generated/AppIconSvg.cpp @ONLY)
target_sources(serovin_core PRIVATE ${CMAKE_BINARY_DIR}/generated/AppIconSvg.cpp)
