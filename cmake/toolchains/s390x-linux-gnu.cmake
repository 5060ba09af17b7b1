# IBM Z, big-endian (Debian: g++-s390x-linux-gnu, qemu-user). Here long double
# has a 113-bit significand.
set(ZQTX_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZQTX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
