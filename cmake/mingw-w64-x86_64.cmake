# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Cross-compiles the 64-bit Windows (x86-64) build on Linux with mingw-w64
# (Debian package g++-mingw-w64-x86-64).
set(CPG_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
