# The end-to-end suite, e2e_tests, is a program of this machine that runs
# the tools of a build as a user would. What it runs against, the target, it
# reads from its environment at start-up (tests/target.h): cpg_e2e_run
# writes that description for every run of the suite that this build
# registers, natively, under an emulator or under Wine.
#
# A cross build runs the suite of a native build of the same sources, its
# host build, and the native build's tools beside its own where a test asks
# for them. Before its tests, the host_suite fixture brings that build's
# suite and tools up to date, so that no cross build is checked by a suite
# older than its sources; should that build fail, every test that needs it
# fails with it.
if(CMAKE_CROSSCOMPILING)
  set(CPG_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/default" CACHE PATH
      "Native build of these sources whose end-to-end suite and tools the tests run")
  if(NOT EXISTS "${CPG_HOST_BUILD}/CMakeCache.txt")
    message(FATAL_ERROR "CPG_HOST_BUILD (${CPG_HOST_BUILD}) is not a configured "
            "build: configure the native build first (cmake --preset default), "
            "or name another with -DCPG_HOST_BUILD=")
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
  add_test(NAME host_suite
           COMMAND ${CMAKE_COMMAND} --build ${CPG_HOST_BUILD}
                   --target e2e_tests unit_tests ${host_tools})
  set_tests_properties(host_suite PROPERTIES FIXTURES_SETUP host_suite)
else()
  set(CPG_E2E_TESTS "$<TARGET_FILE:e2e_tests>")
endif()

# One run of the end-to-end suite, as test NAME, against this build's tools:
#   PREFIX       the words that run them (an emulator, Wine), if any
#   LAUNCHER     the words that run the suite itself, if any
#   ENVIRONMENT  more of the description (NAME=value each)
function(cpg_e2e_run NAME)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PREFIX;LAUNCHER;ENVIRONMENT")
  set(description CPG_PLATFORM=${CPG_PLATFORM})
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
  add_test(NAME ${NAME} COMMAND ${arg_LAUNCHER} ${CPG_E2E_TESTS})
  set_tests_properties(${NAME} PROPERTIES ENVIRONMENT
                       "${description};${arg_ENVIRONMENT}")
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${NAME} PROPERTIES FIXTURES_REQUIRED host_suite)
  endif()
endfunction()
