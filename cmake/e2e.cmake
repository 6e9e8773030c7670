# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The end-to-end suite, e2e_tests, is a program of this machine that runs
# the tools of a build as a user would. For every run of it that this build
# registers (natively, under an emulator or under Wine) cpg_e2e_run writes
# what that run tests, its target, into a file of the build folder,
# tests/NAME.target, which the suite reads (--target FILE, tests/target.h):
#
#   build/default/tests/e2e_tests --target build/default/tests/e2e.target \
#     --gtest_filter=Suite.Case
#
# Each case of the suite, for each tool of the build, is a test of its own,
# NAME/TOOL/Suite.Case, listed from the suite when ctest starts
# (cmake/e2e_cases.cmake), so that a skipped case shows as skipped.
#
# A cross build runs the suite of a native build of the same sources, its
# host build, and the native build's tools beside its own where a test asks
# for them; the host build is configured here, with the default preset, if
# it is missing. No cross build is checked by a suite older than its
# sources: this build builds them too (target host_suite), ctest brings
# them up to date before it lists the cases, and the host_suite fixture
# builds them once more as a test, so that a failing build fails there,
# with the compiler's message, and every case that needs it is not run.
if(CMAKE_CROSSCOMPILING)
  set(CPG_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/default" CACHE PATH
      "Native build of these sources whose end-to-end suite and tools the tests run")
  if(NOT EXISTS "${CPG_HOST_BUILD}/CMakeCache.txt")
    message(STATUS "Configuring the host build ${CPG_HOST_BUILD} with the "
                   "default preset")
    execute_process(COMMAND ${CMAKE_COMMAND} --preset default
                            -B ${CPG_HOST_BUILD}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    RESULT_VARIABLE configured)
    if(NOT configured EQUAL 0)
      message(FATAL_ERROR "The host build ${CPG_HOST_BUILD} could not be "
              "configured (see above)")
    endif()
  endif()
  load_cache("${CPG_HOST_BUILD}" READ_WITH_PREFIX host_ CMAKE_HOME_DIRECTORY
             CMAKE_TOOLCHAIN_FILE BUILD_TESTING)
  if(NOT host_CMAKE_HOME_DIRECTORY STREQUAL CMAKE_SOURCE_DIR
     OR host_CMAKE_TOOLCHAIN_FILE OR (DEFINED host_BUILD_TESTING
                                      AND NOT host_BUILD_TESTING))
    message(FATAL_ERROR "CPG_HOST_BUILD (${CPG_HOST_BUILD}) is not a native "
            "build of ${CMAKE_SOURCE_DIR} with its tests: it builds "
            "${host_CMAKE_HOME_DIRECTORY} (toolchain '${host_CMAKE_TOOLCHAIN_FILE}', "
            "BUILD_TESTING '${host_BUILD_TESTING}')")
  endif()
  set(CPG_E2E_TESTS "${CPG_HOST_BUILD}/tests/e2e_tests")
  set(CPG_HOST_UNIT_TESTS "${CPG_HOST_BUILD}/tests/unit_tests")
  get_property(host_tools GLOBAL PROPERTY CPG_TOOLS)
  set(cpg_host_build_command ${CMAKE_COMMAND} --build ${CPG_HOST_BUILD}
                             --target e2e_tests unit_tests ${host_tools})
  add_test(NAME host_suite COMMAND ${cpg_host_build_command})
  set_tests_properties(host_suite PROPERTIES FIXTURES_SETUP host_suite)
  # Built with this build too, so that ctest seldom has anything to build.
  add_custom_target(host_suite ALL COMMAND ${cpg_host_build_command}
                    USES_TERMINAL)
else()
  set(CPG_E2E_TESTS "$<TARGET_FILE:e2e_tests>")
endif()

# The description file of run NAME.
function(cpg_e2e_target_file NAME OUT)
  set(${OUT} "${CMAKE_BINARY_DIR}/tests/${NAME}.target" PARENT_SCOPE)
endfunction()

# One run of the end-to-end suite, NAME, against this build's tools, each
# case for each tool a test NAME/TOOL/Suite.Case:
#   PREFIX       the words that run the tools (an emulator, Wine), if any
#   LAUNCHER     the words that run the suite itself, if any
#   DESCRIPTION  more of the description (NAME=value each)
#   FIXTURES     fixtures that every case requires
#   PROPERTIES   more properties of every case (name, value, ...)
# The capabilities that a CI machine gives such a run (CPG_CI_NEEDS), as
# .ci/run sets it up: strace, root's mounts and loop devices, a
# pseudo-terminal and chroot for every run; the native tools beside the
# .exe files, which strace slows, for a Windows one. Under CI (CI=true) a
# case that lacks only these fails.
function(cpg_e2e_run NAME)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" ""
                        "PREFIX;LAUNCHER;DESCRIPTION;FIXTURES;PROPERTIES")
  set(ci_needs lock_table pseudo_terminal chroot mounts)
  if(CPG_PLATFORM STREQUAL "windows")
    list(APPEND ci_needs native_beside native_slowed)
  else()
    list(APPEND ci_needs fault_injection loop_device)
  endif()
  list(JOIN ci_needs " " ci_needs)
  set(description CPG_PLATFORM=${CPG_PLATFORM} "CPG_CI_NEEDS=${ci_needs}"
                  "CPG_FORTIFIED=${CPG_FORTIFIED}")
  get_property(tools GLOBAL PROPERTY CPG_TOOLS)
  foreach(tool IN LISTS tools)
    string(TOUPPER ${tool} variable)
    list(APPEND description "CPG_${variable}=$<TARGET_FILE:${tool}>")
  endforeach()
  if(arg_PREFIX)
    list(JOIN arg_PREFIX " " prefix)
    list(APPEND description "CPG_TOOL_PREFIX=${prefix}")
  endif()
  if(CPG_STATIC_PIE)
    get_property(libraries GLOBAL PROPERTY CPG_PROJECT_LIBRARIES)
    list(TRANSFORM libraries REPLACE ".+" "$<TARGET_FILE:\\0>")
    list(JOIN libraries ":" libraries)
    list(APPEND description CPG_LINK=static-pie
         "CPG_PROJECT_LIBRARIES=${libraries}")
  else()
    list(APPEND description CPG_LINK=default)
  endif()
  list(APPEND description ${arg_DESCRIPTION})
  list(JOIN description "\n" description)
  cpg_e2e_target_file(${NAME} target)
  file(GENERATE OUTPUT ${target} CONTENT
       "# What the end-to-end run ${NAME} tests (tests/target.h), written by cmake/e2e.cmake\n${description}\n")

  set(fixtures ${arg_FIXTURES})
  set(cases "")
  if(CMAKE_CROSSCOMPILING)
    list(PREPEND fixtures host_suite)
    # The host build's suite, brought up to date before its cases are
    # listed; should that fail, host_suite shows why.
    string(APPEND cases "set(build [==[${cpg_host_build_command}]==])\n"
           "execute_process(COMMAND \${build} OUTPUT_QUIET ERROR_QUIET)\n")
  endif()
  string(APPEND cases
         "include([==[${PROJECT_SOURCE_DIR}/cmake/e2e_cases.cmake]==])\n"
         "set(launcher [==[${arg_LAUNCHER}]==])\n"
         "set(fixtures [==[${fixtures}]==])\n"
         "set(properties [==[${arg_PROPERTIES}]==])\n"
         "cpg_e2e_cases([==[${NAME}]==] [==[${CPG_E2E_TESTS}]==] [==[${target}]==]\n"
         "              CMAKE [==[${CMAKE_COMMAND}]==] TOOLS ${tools}\n"
         "              LAUNCHER \${launcher} FIXTURES \${fixtures}\n"
         "              PROPERTIES \${properties})\n")
  set(include ${CMAKE_BINARY_DIR}/tests/${NAME}_cases.cmake)
  file(GENERATE OUTPUT ${include} CONTENT "${cases}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
