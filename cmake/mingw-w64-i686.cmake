# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Cross-compiles the 32-bit Windows (x86) build on Linux with mingw-w64
# (Debian package g++-mingw-w64-i686). It runs on 32-bit and 64-bit Windows
# and on Windows on ARM.
set(CPG_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
