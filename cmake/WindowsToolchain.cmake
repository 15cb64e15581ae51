# Cross-builds the Windows programs with Debian's MinGW-w64 (posix threads, so std::thread works).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SEROVIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEROVIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEROVIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SEROVIN_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SEROVIN_MINGW})
# The host's programs (the framework's juceaide among them) run here; its libraries and
# headers never go into a Windows program.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run from their folder: the compiler's runtime goes into them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# What CPack strips the packaged programs with.
set(CMAKE_STRIP /usr/bin/${SEROVIN_MINGW}-strip)
