# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# What both Windows toolchain files share; each sets CPG_MINGW_TARGET (the
# mingw-w64 target triplet) and CMAKE_SYSTEM_PROCESSOR, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_CXX_COMPILER ${CPG_MINGW_TARGET}-g++)
set(CMAKE_RC_COMPILER ${CPG_MINGW_TARGET}-windres)

# The oldest Windows the tools run on, Windows XP SP3, so that the headers
# hide what it lacks.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")

# Libraries and headers come from the mingw-w64 tree only, never from the
# host; programs (such as objdump) from the host's PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${CPG_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
