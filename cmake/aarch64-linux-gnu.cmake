# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Cross-compiles the aarch64 Linux build with Debian's cross compiler
# (package g++-aarch64-linux-gnu); its programs run on this machine under
# qemu-user (package qemu-user-static), which CMake and the tests put in
# front of them.
#
# The headers and libraries are not the cross compiler's own copies but
# Debian's arm64 packages, installed beside the amd64 ones (multi-arch:
# `dpkg --add-architecture arm64`, then libstdc++-<N>-dev:arm64, N being the
# cross compiler's major version, which brings libc6-dev:arm64 and
# libgcc-<N>-dev:arm64). Multi-arch keeps them at the very version of their
# amd64 twins, so the aarch64 tools link the C library and GCC runtime that
# the x86-64 tools link, built from the same Debian sources, which the
# release carries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
                OUTPUT_VARIABLE CPG_GCC_MAJOR OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CPG_ARM64_GCC /usr/lib/gcc/aarch64-linux-gnu/${CPG_GCC_MAJOR})
set(CPG_ARM64_LIB /usr/lib/aarch64-linux-gnu)
foreach(needed ${CPG_ARM64_GCC}/libstdc++.a ${CPG_ARM64_LIB}/libc.a
               /usr/include/aarch64-linux-gnu/c++/${CPG_GCC_MAJOR})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "no ${needed}: the aarch64 build needs Debian's arm64 "
            "libraries, installed with `dpkg --add-architecture arm64 && "
            "apt-get update && apt-get install libstdc++-${CPG_GCC_MAJOR}-dev:arm64`")
  endif()
endforeach()

# The search lists of a native arm64 compiler, instead of the cross tree
# /usr/aarch64-linux-gnu: headers by -isystem after -nostdinc (in this
# order, for #include_next), start files and libraries by -B.
set(CPG_C_INCLUDES ${CPG_ARM64_GCC}/include /usr/include/aarch64-linux-gnu
                   /usr/include)
set(CPG_CXX_INCLUDES /usr/include/c++/${CPG_GCC_MAJOR}
                     /usr/include/aarch64-linux-gnu/c++/${CPG_GCC_MAJOR}
                     /usr/include/c++/${CPG_GCC_MAJOR}/backward
                     ${CPG_C_INCLUDES})
list(TRANSFORM CPG_C_INCLUDES PREPEND "-isystem ")
list(TRANSFORM CPG_CXX_INCLUDES PREPEND "-isystem ")
list(JOIN CPG_C_INCLUDES " " CPG_C_INCLUDES)
list(JOIN CPG_CXX_INCLUDES " " CPG_CXX_INCLUDES)
set(CMAKE_C_FLAGS_INIT "-nostdinc ${CPG_C_INCLUDES}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc ${CPG_CXX_INCLUDES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${CPG_ARM64_GCC}/ -B${CPG_ARM64_LIB}/")

# Programs (the emulator, objdump) come from the host's PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# By its absolute path: a test that runs a tool in an empty root copies the
# emulator there at this path.
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static
             PATHS /usr/bin REQUIRED)
