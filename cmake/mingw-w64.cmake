# Cross-compiles for Windows with Debian's MinGW-w64 (POSIX threads flavour), for the processor
# in TANDRELLE_WINDOWS_CPU (x86_64 or i686), which the toolchain file of each preset sets before
# it includes this one; the program is linked statically so that the sysop copies one file.
if(NOT TANDRELLE_WINDOWS_CPU MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "TANDRELLE_WINDOWS_CPU must be x86_64 or i686, "
                      "not '${TANDRELLE_WINDOWS_CPU}'")
endif()
set(_mingw ${TANDRELLE_WINDOWS_CPU}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TANDRELLE_WINDOWS_CPU})
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# localtime_r, and a C99 printf family in place of the system one.
set(CMAKE_CXX_FLAGS_INIT "-D_POSIX_THREAD_SAFE_FUNCTIONS -D__USE_MINGW_ANSI_STDIO=1 -D_WIN32_WINNT=0x0601")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
# Tests and test discovery run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
unset(_mingw)
