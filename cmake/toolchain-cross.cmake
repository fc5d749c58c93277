# Shared part of the cross toolchains (toolchain-aarch64.cmake, toolchain-armhf.cmake): Debian's
# cross compilers against a target system root made by cmake/sysroot.sh from Debian 11.
#
# The programs must start on systems whose C library is as old as that root's (glibc 2.31), so
# the compiler sees the root's C headers, C++ library and start files and nothing of the cross
# compiler's own newer target libraries: -nostdinc with the root's include folders, -B for its
# start files and -L for its libraries ahead of the compiler's.
#
# TOVAN_SYSROOT names the root (cache variable or environment). CMake reads this file again for
# each try_compile without the cache, so the root is handed on through the environment.
if(NOT TOVAN_SYSROOT AND DEFINED ENV{TOVAN_SYSROOT})
  set(TOVAN_SYSROOT $ENV{TOVAN_SYSROOT})
endif()
if(NOT TOVAN_SYSROOT)
  message(FATAL_ERROR "cross build: set TOVAN_SYSROOT to a root made by cmake/sysroot.sh")
endif()
set(TOVAN_SYSROOT ${TOVAN_SYSROOT} CACHE PATH "Target system root of the cross build")
set(ENV{TOVAN_SYSROOT} ${TOVAN_SYSROOT})
set(_root ${TOVAN_SYSROOT})
set(_t ${TOVAN_CROSS_TRIPLE})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${_t}-gcc)
set(CMAKE_CXX_COMPILER ${_t}-g++)
set(CMAKE_SYSROOT ${_root})
set(CMAKE_FIND_ROOT_PATH ${_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${_t})

# The compiler's own headers (stddef.h, the NEON intrinsics) stay; the C and C++ library
# headers are the root's (GCC 10's libstdc++ of Debian 11).
execute_process(COMMAND ${_t}-gcc -print-file-name=include OUTPUT_VARIABLE _gccinc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB _cxxver LIST_DIRECTORIES true ${_root}/usr/include/c++/*)
list(SORT _cxxver)
list(GET _cxxver -1 _cxxinc)
get_filename_component(_gccver ${_cxxinc} NAME)
set(_cinc "-isystem ${_gccinc} -isystem ${_root}/usr/include/${_t} -isystem ${_root}/usr/include")
set(CMAKE_C_FLAGS_INIT "${TOVAN_CROSS_CFLAGS} -nostdinc ${_cinc}")
set(CMAKE_CXX_FLAGS_INIT "${TOVAN_CROSS_CFLAGS} -nostdinc -nostdinc++ -isystem ${_cxxinc} -isystem ${_root}/usr/include/${_t}/c++/${_gccver} -isystem ${_cxxinc}/backward ${_cinc}")
set(_libs "${_root}/usr/lib/gcc/${_t}/${_gccver}" "${_root}/lib/${_t}" "${_root}/usr/lib/${_t}")
set(_link "-B${_root}/usr/lib/${_t}/")
foreach(d ${_libs})
  string(APPEND _link " -L${d} -Wl,-rpath-link,${d}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_link}")

# pkg-config reads the root's .pc files only, and prefixes their paths with the root.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${_root})
set(ENV{PKG_CONFIG_LIBDIR} "${_root}/usr/lib/${_t}/pkgconfig:${_root}/usr/lib/pkgconfig:${_root}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The oldest C library the programs must start on (tests/portability checks it): firmwares of
# Linux handhelds carry glibc 2.30 and later.
set(TOVAN_GLIBC_BASELINE 2.30)

# Target programs run under qemu-user, with the root as their library and file root.
find_program(TOVAN_QEMU ${TOVAN_CROSS_QEMU})
if(TOVAN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVAN_QEMU} -L ${_root})
endif()
