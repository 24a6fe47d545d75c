# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the POSIX-threads variant
# (g++-mingw-w64-x86-64-posix): its libstdc++ has std::thread and std::mutex, which RE2 and
# FLTK use, through winpthreads.
#
# NETSPAN_WINDOWS_DEPS names the folder the superbuild (cmake/superbuild) installs the
# libraries into; it is searched as a second root beside the toolchain's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NETSPAN_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${NETSPAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NETSPAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NETSPAN_MINGW_TRIPLE}-windres)

# try_compile projects read this file again: they need the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NETSPAN_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${NETSPAN_MINGW_TRIPLE} ${NETSPAN_WINDOWS_DEPS})
# Programs (cmake, pkg-config, wine) run on the build machine; headers, libraries and CMake
# packages are the target's only, never the Linux ones in /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NETSPAN_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${NETSPAN_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Static throughout (libstdc++, libgcc, winpthreads): the programs run on a Windows machine
# with nothing installed, needing no DLL but Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Programs built here run under wine, where it is installed (tests, gtest discovery).
find_program(NETSPAN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NETSPAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NETSPAN_WINE})
endif()
