# The session's code: the simulation, the synthesiser, the engine, the options and the
# recordings with their analysis and picture. It includes and links nothing of a window system,
# a bus or a sound server, so the renderer and the tests of the sound build wherever the
# framework does.

# Debian's JUCE has its bundled codecs and zlib removed and uses the system copies.
pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
# Recordings: WAV, FLAC, Ogg Vorbis, Opus and MP3 with their tags.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

file(GLOB SEROVIN_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sim/*.cpp
  ${CMAKE_SOURCE_DIR}/synth/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/options/*.cpp
  ${CMAKE_SOURCE_DIR}/recording/*.cpp)

add_library(serovin_core STATIC ${SEROVIN_CORE_SOURCES})
set_source_files_properties(${SEROVIN_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${SEROVIN_WARNINGS}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/ProjectInfo.h.in ${CMAKE_BINARY_DIR}/generated/ProjectInfo.h @ONLY)
target_include_directories(serovin_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(serovin_core PUBLIC ${SEROVIN_JUCE_DEFINITIONS})
serovin_compile_juce_modules(serovin_core
  juce_core juce_events juce_data_structures juce_graphics juce_audio_basics juce_audio_formats juce_dsp)
target_link_libraries(serovin_core
  PRIVATE PkgConfig::SNDFILE
  PUBLIC PkgConfig::JUCE_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
# JUCE's ListenerList gives dozens of false -Wdangling-pointer reports in optimised builds.
target_compile_options(serovin_core PRIVATE -Wno-dangling-pointer)
