# Cross-compiling the Windows programs on Debian with mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DLQ_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LQ_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model: the standard library's threads and clocks work (the tools use them).
find_program(CMAKE_C_COMPILER NAMES ${LQ_MINGW_TRIPLE}-gcc-posix ${LQ_MINGW_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${LQ_MINGW_TRIPLE}-g++-posix ${LQ_MINGW_TRIPLE}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${LQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything of the C and C++ runtimes is linked in, so the .exe files run without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
