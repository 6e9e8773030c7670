# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Read by ctest as it starts (cmake/e2e.cmake registers one file for each
# run of the end-to-end suite): lists the cases of SUITE and adds each, for
# each of TOOLS, as test NAME/TOOL/Suite.Case, which runs that case alone
# against the target that TARGET describes, with TOOL the tool under test. A case that the suite skips shows as skipped. Should no
# case be listed (no suite, a listing that fails or lists nothing), the one
# test NAME/listing fails, saying why, so that the run cannot pass without
# its cases.
function(cpg_e2e_cases NAME SUITE TARGET)
  cmake_parse_arguments(arg "" "CMAKE" "TOOLS;LAUNCHER;FIXTURES;PROPERTIES"
                        ${ARGN})
  if(EXISTS "${SUITE}")
    execute_process(COMMAND "${SUITE}" --gtest_list_tests
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                    RESULT_VARIABLE listed)
  else()
    set(listed "no such file (a host build that failed: host_suite says why)")
  endif()
  if(NOT listed EQUAL 0)
    cpg_e2e_unlisted("${NAME}" "${arg_CMAKE}"
                     "${SUITE} --gtest_list_tests failed "
                     "(${listed}): no case of ${NAME} is listed. ${errors}")
    return()
  endif()
  # "Suite." a line, then "  Case" for each of its cases; a parameterised
  # one is followed by a comment.
  string(REPLACE "\n" ";" lines "${listing}")
  set(case "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      set(case "${suite}.${CMAKE_MATCH_1}")
      foreach(tool IN LISTS arg_TOOLS)
        set(test "${NAME}/${tool}/${case}")
        add_test("${test}" ${arg_LAUNCHER} "${SUITE}" --target "${TARGET}"
                 --tool "${tool}" "--gtest_filter=${case}")
        set_tests_properties("${test}" PROPERTIES
                             SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                             LABELS "${NAME}" ${arg_PROPERTIES})
        if(arg_FIXTURES)
          set_tests_properties("${test}" PROPERTIES
                               FIXTURES_REQUIRED "${arg_FIXTURES}")
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT case)
    cpg_e2e_unlisted("${NAME}" "${arg_CMAKE}"
                     "${SUITE} --gtest_list_tests listed no case")
  endif()
endfunction()

# The test NAME/listing, which fails showing why (CMAKE is cmake's path,
# which ctest does not set).
function(cpg_e2e_unlisted NAME CMAKE)
  string(JOIN "" why ${ARGN})
  add_test("${NAME}/listing" "${CMAKE}" -E echo "${why}")
  set_tests_properties("${NAME}/listing" PROPERTIES WILL_FAIL TRUE
                       LABELS "${NAME}")
endfunction()
