# 64-bit ARM (Debian: g++-aarch64-linux-gnu, qemu-user). Here long double has
# a 113-bit significand.
set(ZQTX_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZQTX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
