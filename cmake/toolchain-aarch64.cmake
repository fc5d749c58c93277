# 64-bit ARM (Debian arm64) with Debian's aarch64-linux-gnu cross compiler; see toolchain-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOVAN_CROSS_TRIPLE aarch64-linux-gnu)
set(TOVAN_CROSS_ARCH aarch64)
set(TOVAN_CROSS_QEMU qemu-aarch64)
set(TOVAN_CROSS_CFLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
