# Cross-compiling for Windows x64 with Debian's mingw-w64 (the posix thread model, for
# std::thread). Libraries built for the target are found under CMAKE_PREFIX_PATH and the
# toolchain's own folder only; programs (the host's tools) on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)
set(CMAKE_AR ${mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${mingw}-strip CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's libraries (CMAKE_PREFIX_PATH's are added to these).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${mingw}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ZLIB_USE_STATIC_LIBS ON)
# The compiler's runtime (libgcc, libstdc++, winpthread) goes into each program, so that a
# program needs no DLL but the system's (and SDL2.dll to open a window or play).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc")
# Tests and build steps that run a target program run it under wine.
find_program(SNOWSTAR_WINE NAMES wine wine64)
if(SNOWSTAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SNOWSTAR_WINE})
endif()
