# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Which Debian package holds a file, for the notices and their check.
# Included by scripts run with cmake -P.
find_program(CPG_DPKG_QUERY dpkg-query)

# The paths by which dpkg may know FILE: as given, by its real path, and
# across the /usr merge (dpkg knows /bin/tar, not /usr/bin/tar).
function(cpg_dpkg_names_of file out_var)
  file(REAL_PATH "${file}" real)
  set(names "${file}" "${real}")
  if(real MATCHES "^/usr(/.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  else()
    list(APPEND names "/usr${real}")
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The packages that hold FILE, as dpkg names them ("pkg" or "pkg:arch"),
# or "" when none does.
function(cpg_dpkg_owner file out_var)
  set(${out_var} "" PARENT_SCOPE)
  if(NOT CPG_DPKG_QUERY)
    return()
  endif()
  cpg_dpkg_names_of("${file}" names)
  foreach(path IN LISTS names)
    execute_process(COMMAND ${CPG_DPKG_QUERY} -S "${path}"
                    OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${found}")
    foreach(line IN LISTS lines)
      string(FIND "${line}" ": " colon)
      if(colon GREATER 0 AND NOT line MATCHES "^diversion by ")
        string(SUBSTRING "${line}" 0 ${colon} owners)
        math(EXPR start "${colon} + 2")
        string(SUBSTRING "${line}" ${start} -1 owned)
        if(owned STREQUAL path)
          string(REPLACE ", " ";" owners "${owners}")
          set(${out_var} "${owners}" PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
