# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Fails unless the notices NOTICES list, under a component with its licence,
# every file that the link of each tool in TOOLS took from outside the
# project (as write_notices.cmake lists them). EXTRA_MAP, if given, is read
# as one more tool's link map. Run as
#   cmake -DTOOLS="Z_vieris tarnok" -DSOURCE_DIR=... -DBINARY_DIR=...
#         -DNOTICES=... [-DEXTRA_MAP=...] -P check_notices.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/link_inputs.cmake)
separate_arguments(TOOLS)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
if(NOT CPG_DPKG_QUERY)
  message("SKIP: no dpkg-query, so no package can be named for a linked file")
  return()
endif()

set(maps "")
foreach(tool IN LISTS TOOLS)
  list(APPEND maps ${BINARY_DIR}/${tool}.map)
endforeach()
if(EXTRA_MAP)
  list(APPEND maps ${EXTRA_MAP})
endif()

# The files each component block lists, one a line, indented by four.
file(STRINGS ${NOTICES} lines ENCODING UTF-8)
set(listed "")
set(in_files FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line STREQUAL "  Linked files:")
    set(in_files TRUE)
  elseif(in_files AND line MATCHES "^    (/.*)$")
    list(APPEND listed "${CMAKE_MATCH_1}")
  else()
    set(in_files FALSE)
  endif()
endforeach()
if(NOT "${lines}" MATCHES "Copyright file of ")
  message(FATAL_ERROR "${NOTICES} holds no copyright file")
endif()

set(missing "")
foreach(map IN LISTS maps)
  cpg_linked_files(${map} ${SOURCE_DIR} ${BINARY_DIR} files)
  if(NOT files)
    list(APPEND missing "${map} names no linked file: is it a link map?")
  endif()
  foreach(file IN LISTS files)
    if(NOT file IN_LIST listed)
      list(APPEND missing "no notice for ${file} (${map})")
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${NOTICES}:\n  ${missing}")
endif()
