# The session's code: the simulation, the synthesiser, the engine, the options and the
# recordings with their analysis and picture. It includes and links nothing of a window system,
# a bus or a sound server, so the renderer and the tests of the sound build wherever the
# framework does.

if(WIN32)
  # Debian packages only zlib for Windows: recordings are WAV through the framework's own
  # writer, its FLAC and Ogg readers are left out, and the graphics module is compiled without
  # its libpng and libjpeg codecs (platform/windows/ImageCodecs.cpp writes the PNGs).
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  # WaitOnAddress lives in the synchronization library.
  set(SEROVIN_CORE_LIBRARIES ZLIB::ZLIB synchronization)
  list(APPEND SEROVIN_JUCE_DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0)
  get_target_property(_graphics juce::juce_graphics INTERFACE_SOURCES)
  list(FILTER _graphics INCLUDE REGEX "juce_graphics\\.cpp$")
  get_filename_component(_graphics_dir "${_graphics}" DIRECTORY)
  file(READ "${_graphics}" _unit)
  string(REGEX REPLACE "#include \"image_formats/juce_(PNG|JPEG)Loader\\.cpp\"\n" "" _unit "${_unit}")
  file(WRITE "${CMAKE_BINARY_DIR}/generated/juce_graphics_without_codecs.cpp" "${_unit}")
  set(SEROVIN_JUCE_SOURCES_juce_graphics
    "${CMAKE_BINARY_DIR}/generated/juce_graphics_without_codecs.cpp"
    "${CMAKE_SOURCE_DIR}/platform/windows/ImageCodecs.cpp")
  set_source_files_properties("${CMAKE_BINARY_DIR}/generated/juce_graphics_without_codecs.cpp"
    PROPERTIES INCLUDE_DIRECTORIES "${_graphics_dir}")
  set(SEROVIN_RECORDING_WRITER ${CMAKE_SOURCE_DIR}/recording/RecordingWriterWav.cpp)
  # The part-file's commit and the files' identities through the Windows API.
  set(SEROVIN_CORE_ROOM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/windows/PendingFile.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/FileIdentity.cpp
    ${CMAKE_SOURCE_DIR}/platform/windows/WordWait.cpp)
  set(SEROVIN_POSIX_ONLY_SOURCES ${CMAKE_SOURCE_DIR}/recording/PendingFile.cpp)
else()
  # Debian's JUCE has its bundled codecs and zlib removed and uses the system copies.
  pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
  # Recordings: WAV, FLAC, Ogg Vorbis, Opus and MP3 with their tags.
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  set(SEROVIN_CORE_LIBRARIES PkgConfig::JUCE_SYSTEM_LIBS)
  set(SEROVIN_CORE_PRIVATE_LIBRARIES PkgConfig::SNDFILE)
  set(SEROVIN_RECORDING_WRITER ${CMAKE_SOURCE_DIR}/recording/RecordingWriterSndfile.cpp)
  set(SEROVIN_CORE_ROOM_SOURCES
    ${CMAKE_SOURCE_DIR}/platform/posix/FileIdentity.cpp
    ${CMAKE_SOURCE_DIR}/platform/posix/PathWalk.cpp
    ${CMAKE_SOURCE_DIR}/platform/linux/WordWait.cpp)
endif()

file(GLOB SEROVIN_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sim/*.cpp
  ${CMAKE_SOURCE_DIR}/synth/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/options/*.cpp
  ${CMAKE_SOURCE_DIR}/recording/*.cpp)
list(FILTER SEROVIN_CORE_SOURCES EXCLUDE REGEX "/recording/RecordingWriter(Sndfile|Wav)\\.cpp$")
if(SEROVIN_POSIX_ONLY_SOURCES)
  list(REMOVE_ITEM SEROVIN_CORE_SOURCES ${SEROVIN_POSIX_ONLY_SOURCES})
endif()
list(APPEND SEROVIN_CORE_SOURCES ${SEROVIN_RECORDING_WRITER} ${SEROVIN_CORE_ROOM_SOURCES})

add_library(serovin_core STATIC ${SEROVIN_CORE_SOURCES})
set_source_files_properties(${SEROVIN_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${SEROVIN_WARNINGS}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/ProjectInfo.h.in ${CMAKE_BINARY_DIR}/generated/ProjectInfo.h @ONLY)
target_include_directories(serovin_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(serovin_core PUBLIC ${SEROVIN_JUCE_DEFINITIONS}
  SEROVIN_WITH_SNDFILE=$<NOT:$<BOOL:${WIN32}>>)
serovin_compile_juce_modules(serovin_core
  juce_core juce_events juce_data_structures juce_graphics juce_audio_basics juce_audio_formats juce_dsp)
target_link_libraries(serovin_core
  PRIVATE ${SEROVIN_CORE_PRIVATE_LIBRARIES}
  PUBLIC ${SEROVIN_CORE_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})
# JUCE's ListenerList gives dozens of false -Wdangling-pointer reports in optimised builds.
target_compile_options(serovin_core PRIVATE -Wno-dangling-pointer)
