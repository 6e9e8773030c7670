# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Read by ctest as it starts (cmake/e2e.cmake registers one file for each
# run of the end-to-end suite): lists the cases of SUITE and adds each as
# test NAME/Suite.Case, which runs that case alone against the target that
# TARGET describes. A case that the suite skips shows as skipped.
function(cpg_e2e_cases NAME SUITE TARGET)
  cmake_parse_arguments(arg "" "" "LAUNCHER;FIXTURES;PROPERTIES" ${ARGN})
  # No suite yet (a host build that failed): host_suite says why.
  if(NOT EXISTS "${SUITE}")
    return()
  endif()
  execute_process(COMMAND "${SUITE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(WARNING "${SUITE} --gtest_list_tests failed (${listed}): "
            "no case of ${NAME} is listed")
    return()
  endif()
  # "Suite." a line, then "  Case" for each of its cases; a parameterised
  # one is followed by a comment.
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      set(case "${suite}.${CMAKE_MATCH_1}")
      add_test("${NAME}/${case}" ${arg_LAUNCHER} "${SUITE}" --target
               "${TARGET}" "--gtest_filter=${case}")
      set_tests_properties("${NAME}/${case}" PROPERTIES
                           SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                           LABELS "${NAME}" ${arg_PROPERTIES})
      if(arg_FIXTURES)
        set_tests_properties("${NAME}/${case}" PROPERTIES
                             FIXTURES_REQUIRED "${arg_FIXTURES}")
      endif()
    endif()
  endforeach()
endfunction()
