# 32-bit ARM, hard float (Debian: g++-arm-linux-gnueabihf, qemu-user). Here
# long double is a plain double.
set(ZQTX_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZQTX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
