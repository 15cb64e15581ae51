# Desktop integration: the programs, their manual pages, the menu entry, the icons, the
# software-centre metadata and the package's copyright and changelog, installed under the usual
# prefix layout.
include(GNUInstallDirs)

set(SEROVIN_DATA_DIR ${CMAKE_SOURCE_DIR}/data)
set(SEROVIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessel-serovin)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS serovin_app tessel-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SEROVIN_DATA_DIR}/${SEROVIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SEROVIN_DATA_DIR}/${SEROVIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${SEROVIN_DATA_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${SEROVIN_DATA_DIR}/package/copyright DESTINATION ${SEROVIN_DOC_DIR})

# Manual pages and the changelog are installed compressed, at the highest level and without a
# name or time stamp in the header, so that the same sources give the same files.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/compressed)
set(SEROVIN_COMPRESSED)
function(serovin_compress source packed)
  add_custom_command(OUTPUT ${packed}
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${GZIP_PROGRAM} ${source} ${packed}
    DEPENDS ${source}
    VERBATIM)
  set(SEROVIN_COMPRESSED ${SEROVIN_COMPRESSED} ${packed} PARENT_SCOPE)
endfunction()
foreach(page tessel-serovin tessel-render)
  serovin_compress(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/compressed/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/compressed/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
serovin_compress(${SEROVIN_CHANGELOG} ${CMAKE_BINARY_DIR}/compressed/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz DESTINATION ${SEROVIN_DOC_DIR})
add_custom_target(compressed-docs ALL DEPENDS ${SEROVIN_COMPRESSED})
