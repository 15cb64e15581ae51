# The application over the core: the window and its screen, the audio output, and the
# desktop's services. What serves one system stands in that system's room under platform/,
# behind the interfaces in platform/ and audio/; this picks the rooms for the system built for.
# A room implements every interface: the instance channel, the quit signals, the window's map
# watch, the display check and the output device types. Where a system has no desktop player
# or needs no screen-reader bridge, its room's `create` returns none (nullptr), and a map
# watch that cannot watch answers false.

file(GLOB SEROVIN_DESKTOP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/session/*.cpp
  ${CMAKE_SOURCE_DIR}/audio/*.cpp
  ${CMAKE_SOURCE_DIR}/desktop/*.cpp
  # What the rooms' interfaces share on every system.
  ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(REMOVE_ITEM SEROVIN_DESKTOP_SOURCES ${CMAKE_SOURCE_DIR}/app/Main.cpp)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The display is checked before the framework, which loads X11 itself, starts.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  # Media keys and the screen-reader bridge speak D-Bus.
  find_package(sdbus-c++ REQUIRED)
  # PipeWire's headers only: the library itself is opened at run time, so that a machine
  # without it still starts.
  pkg_check_modules(PIPEWIRE REQUIRED libpipewire-0.3)
  # The accessibility bridge takes only the protocol's role, state and event numbers from
  # at-spi2-core's header.
  find_path(ATSPI_CONSTANTS_DIR atspi/atspi-constants.h PATH_SUFFIXES at-spi-2.0 REQUIRED)
  file(GLOB_RECURSE SEROVIN_ROOM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/platform/linux/*.cpp
    ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
  # The core's rooms are in the core already.
  list(REMOVE_ITEM SEROVIN_ROOM_SOURCES ${SEROVIN_CORE_ROOM_SOURCES})
  set(SEROVIN_ROOM_LIBRARIES SDBusCpp::sdbus-c++ PkgConfig::X11)
  set(SEROVIN_ROOM_INCLUDES ${PIPEWIRE_INCLUDE_DIRS} ${ATSPI_CONSTANTS_DIR})
elseif(WIN32)
  # Sound through the framework's WASAPI and DirectSound, the screen reader through its UI
  # Automation; the rest through the Windows API.
  file(GLOB SEROVIN_ROOM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/windows/*.cpp)
  # The core's rooms, and the image codecs compiled into its graphics module, are in the core.
  list(REMOVE_ITEM SEROVIN_ROOM_SOURCES ${SEROVIN_CORE_ROOM_SOURCES} ${CMAKE_SOURCE_DIR}/platform/windows/ImageCodecs.cpp)
else()
  message(FATAL_ERROR "The application has no platform room for ${CMAKE_SYSTEM_NAME}; -DSEROVIN_APP=OFF builds the core alone")
endif()

add_library(serovin_desktop STATIC ${SEROVIN_DESKTOP_SOURCES} ${SEROVIN_ROOM_SOURCES})
set_source_files_properties(${SEROVIN_DESKTOP_SOURCES} ${SEROVIN_ROOM_SOURCES} PROPERTIES COMPILE_OPTIONS "${SEROVIN_WARNINGS}")
# Public: the rooms' tests and probes include the same headers.
target_include_directories(serovin_desktop SYSTEM PUBLIC ${SEROVIN_ROOM_INCLUDES})
serovin_compile_juce_modules(serovin_desktop
  juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_processors juce_audio_utils)
target_link_libraries(serovin_desktop
  PUBLIC serovin_core
  PRIVATE ${SEROVIN_ROOM_LIBRARIES})
target_compile_options(serovin_desktop PRIVATE -Wno-dangling-pointer)

add_executable(serovin_app app/Main.cpp)
# A command without a space, as installed. The build tree also answers to the application's own
# name, which scripts and habits from before use.
set_target_properties(serovin_app PROPERTIES OUTPUT_NAME tessel-serovin)
if(NOT WIN32)
  add_custom_command(TARGET serovin_app POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:serovin_app> "${SEROVIN_DISPLAY_NAME}"
    WORKING_DIRECTORY $<TARGET_FILE_DIR:serovin_app>
    VERBATIM)
endif()
target_link_libraries(serovin_app PRIVATE serovin_desktop)
set_source_files_properties(app/Main.cpp PROPERTIES COMPILE_OPTIONS "${SEROVIN_WARNINGS}")

set(SEROVIN_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/hicolor/scalable/apps/${SEROVIN_APP_ID}.svg)
# The window shows the installed icon's own drawing: the SVG is compiled in, so the two
# cannot drift apart.
file(READ ${SEROVIN_ICON_SVG} SEROVIN_ICON_SVG_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SEROVIN_ICON_SVG})
configure_file(${CMAKE_SOURCE_DIR}/cmake/AppIconSvg.cpp.in ${CMAKE_BINARY_DIR}/generated/AppIconSvg.cpp @ONLY)
target_sources(serovin_desktop PRIVATE ${CMAKE_BINARY_DIR}/generated/AppIconSvg.cpp)
