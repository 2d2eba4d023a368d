# The launcher's toolchain for "make windows" of a CMake project: 64-bit Windows programs with the
# MinGW-w64 compilers. On Linux they are cross compilers (Debian: gcc-mingw-w64-x86-64,
# g++-mingw-w64-x86-64); on Windows, the MinGW-w64 toolchain on PATH.
if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The C and C++ runtimes linked in: the program needs no DLLs beyond those of Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
