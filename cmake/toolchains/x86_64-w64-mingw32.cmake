# 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64). The POSIX
# threading flavour of the compiler, whose C++ library has std::thread and
# std::mutex; the programs link statically, so they need no DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZQTX_CROSS_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ZQTX_CROSS_TRIPLE}-gcc-posix ${ZQTX_CROSS_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ZQTX_CROSS_TRIPLE}-g++-posix ${ZQTX_CROSS_TRIPLE}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${ZQTX_CROSS_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZQTX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
