# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# What a link took from outside the project, read from its GNU ld link map
# (-Wl,-Map=FILE): every archive that gave the link a member, and every
# object file it loaded, by absolute path, sorted. The project's own
# objects and libraries (relative paths, or paths in the source or build
# folder) are left out, and so is what the linker makes itself.
function(cpg_linked_files map source_dir binary_dir out_var)
  file(STRINGS ${map} lines ENCODING UTF-8)
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(/[^(]*\\.a)\\(")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^LOAD (/.*\\.o(bj)?)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(files "")
  foreach(path IN LISTS found)
    cmake_path(NORMAL_PATH path)
    cmake_path(IS_PREFIX source_dir "${path}" NORMALIZE in_source)
    cmake_path(IS_PREFIX binary_dir "${path}" NORMALIZE in_binary)
    if(NOT in_source AND NOT in_binary)
      list(APPEND files "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()
