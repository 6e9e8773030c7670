# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Builds the web page: the patch sets and the image's load and save compiled
# to a WebAssembly module (wasm32) by Debian's clang (packages clang, and
# libc++-dev-wasm32, whose headers <array> and the like need), archived by
# llvm-ar and llvm-ranlib (package llvm) and linked by wasm-ld (package lld):
# the unversioned names, which Debian 12 and 13 both have (version 14 on 12,
# 19 on 13). No C or C++ library is linked in: the module imports nothing.
#
# wasm32-wasi rather than plain wasm32: libc++'s headers look for WASI's own.
# The link calls wasm-ld itself, not through clang, which would run
# binaryen's wasm-opt after it wherever that is on PATH (and fail there on
# the bulk-memory code of a stripped module).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")
set(CMAKE_LINKER wasm-ld CACHE FILEPATH "")
# memory.copy and memory.fill in place of the memcpy and memset calls that
# no library would answer; no exceptions and no run-time type information,
# which would need the C++ runtime.
set(CMAKE_CXX_FLAGS_INIT "-mbulk-memory -fno-exceptions -fno-rtti")
# The module goes into the page as base64: built for the least size, which
# clang's -Oz gives (CMake's MinSizeRel, -Os, keeps some 60 bytes more).
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# No program links without the module's own exports: the compiler check
# makes a library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
