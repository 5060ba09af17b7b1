# Shared part of the Linux cross toolchains: Debian's cross compiler for
# ZQTX_CROSS_TRIPLE, its libraries under /usr/<triple>, and qemu-user to run
# what it builds (tests, test discovery, and the program the tests start).
# The including file sets ZQTX_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and
# ZQTX_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZQTX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZQTX_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ZQTX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZQTX_QEMU_PROGRAM NAMES ${ZQTX_CROSS_QEMU} ${ZQTX_CROSS_QEMU}-static)
if(ZQTX_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQTX_QEMU_PROGRAM} -L /usr/${ZQTX_CROSS_TRIPLE})
endif()
