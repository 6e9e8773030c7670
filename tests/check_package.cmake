# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Installs the build in BUILD into a fresh folder PREFIX, as packaging does,
# and fails unless it holds exactly the files EXPECTED (paths relative to
# PREFIX), each text file with the line ends LINE_END names: CRLF, which
# every Notepad shows, or LF. Run as
# cmake -DBUILD=... -DPREFIX=... "-DEXPECTED=..." -DLINE_END=CRLF|LF -P check_package.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "installing ${BUILD} failed")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT files)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${files}\ninstead of\n  ${expected}")
endif()
# The text files are the documents: all but the programs (read by grep:
# CMake's file(READ) drops the CRs).
if(LINE_END STREQUAL "CRLF")
  set(wrong_lines -v "\r$")
  set(wrong "lines that do not end in CR LF")
elseif(LINE_END STREQUAL "LF")
  set(wrong_lines "\r")
  set(wrong "CRs")
else()
  message(FATAL_ERROR "LINE_END is CRLF or LF, not '${LINE_END}'")
endif()
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.exe$|^bin/")
    execute_process(COMMAND grep -c ${wrong_lines} ${PREFIX}/${file}
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT count STREQUAL "0")
      message(FATAL_ERROR "${file} has ${count} ${wrong}")
    endif()
  endif()
endforeach()
