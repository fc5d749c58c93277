# 32-bit ARM with hardware floating point (Debian armhf: ARMv7, VFPv3-D16, Thumb-2, no NEON in
# the baseline) with Debian's arm-linux-gnueabihf cross compiler; see toolchain-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOVAN_CROSS_TRIPLE arm-linux-gnueabihf)
set(TOVAN_CROSS_ARCH armhf)
set(TOVAN_CROSS_QEMU qemu-arm)
# GCC 7.1 changed how some structures are passed; the notes about it concern nothing here.
set(TOVAN_CROSS_CFLAGS "-Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
