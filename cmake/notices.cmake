# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The documents of the packages: README.md, LICENSE, CHANGELOG.md and the
# notices of what else is inside the tools, made from the tools' own links.
# Where they go and whether they get CR LF line ends is the platform's
# choice (cmake/platform.cmake).
set(CPG_DOCUMENTS README.md LICENSE CHANGELOG.md)

# Each tool's link writes its map, which names every file the link took in.
# Only the builds whose tools are packaged (static on Linux, the .exe files)
# have notices: the sanitizer and fuzz builds link shared runtimes.
if(CPG_PACKAGED)
  get_property(CPG_TOOLS GLOBAL PROPERTY CPG_TOOLS)
  set(CPG_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  set(CPG_LINK_COMPONENTS ${CMAKE_CURRENT_BINARY_DIR}/link-components.txt)
  list(JOIN CPG_TOOLS " " tools)
  foreach(tool IN LISTS CPG_TOOLS)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${tool}.map)
    target_link_options(${tool} PRIVATE -Wl,-Map=${map})
  endforeach()
  add_custom_command(
    OUTPUT ${CPG_NOTICES} ${CPG_LINK_COMPONENTS}
    COMMAND ${CMAKE_COMMAND} "-DTOOLS=${tools}"
            -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}
            "-DSYSTEM=${CPG_SYSTEM_TITLE}"
            -DVERSION=${PROJECT_VERSION} -DOUT=${CPG_NOTICES}
            -DCOMPONENTS=${CPG_LINK_COMPONENTS}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_notices.cmake
    DEPENDS ${CPG_TOOLS} cmake/write_notices.cmake cmake/link_inputs.cmake
    VERBATIM)
  add_custom_target(notices ALL DEPENDS ${CPG_NOTICES})
  list(APPEND CPG_DOCUMENTS ${CPG_NOTICES})

  # Every file a tool's link took from outside the project has a notice;
  # and the check itself fails on a link map that names a library no
  # package holds.
  if(BUILD_TESTING)
    add_test(NAME notices
             COMMAND ${CMAKE_COMMAND} "-DTOOLS=${tools}"
                     -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                     -DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}
                     -DNOTICES=${CPG_NOTICES}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_notices.cmake)
    add_test(NAME notices_check_fails_on_an_unlisted_library
             COMMAND ${CMAKE_COMMAND} "-DTOOLS=${tools}"
                     -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                     -DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}
                     -DNOTICES=${CPG_NOTICES}
                     -DEXTRA_MAP=${CMAKE_CURRENT_SOURCE_DIR}/tests/notices/unlisted_library.map
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_notices.cmake)
    set_tests_properties(notices_check_fails_on_an_unlisted_library PROPERTIES
      PASS_REGULAR_EXPRESSION "no notice for /usr/local/lib/crtplanted\\.o.*no notice for /usr/local/lib/libplanted\\.a")
    set_tests_properties(notices PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
  endif()
endif()

if(CPG_CRLF_DOCUMENTS)
  set(converted "")
  foreach(document IN LISTS CPG_DOCUMENTS)
    get_filename_component(name ${document} NAME)
    get_filename_component(document ${document} ABSOLUTE)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/crlf/${name})
    add_custom_command(
      OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -DIN=${document} -DOUT=${copy}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${document} cmake/windows_text.cmake VERBATIM)
    list(APPEND converted ${copy})
  endforeach()
  add_custom_target(crlf_documents ALL DEPENDS ${converted})
  install(FILES ${converted} DESTINATION ${CPG_DOC_DESTINATION})
else()
  install(FILES ${CPG_DOCUMENTS} DESTINATION ${CPG_DOC_DESTINATION})
endif()
