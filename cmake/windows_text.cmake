# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Copies the UTF-8 text file IN to OUT with CR LF line ends and, when it
# holds more than ASCII, a byte-order mark, so that Notepad on every Windows
# shows it right; with PROJECT_VERSION given, @PROJECT_VERSION@ is replaced
# by it. Run as
# cmake -DIN=... -DOUT=... [-DPROJECT_VERSION=...] -P windows_text.cmake
file(READ ${IN} text)
if(DEFINED PROJECT_VERSION)
  string(CONFIGURE "${text}" text @ONLY)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
set(bom "")
if(text MATCHES "[^\t\r\n -~]")
  string(ASCII 239 187 191 bom)
endif()
file(WRITE ${OUT} "${bom}${text}")
