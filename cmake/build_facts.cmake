# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The facts of this build that the release reads (scripts/release.py), in
# build-facts.json:
#   version       the project's version
#   package       the package's name, and so its folder inside it
#   package-kind  ZIP, TGZ, or HTML (the built files, each as it is)
#   strip         whether installing for the package strips the tools
#   tools         the tools' file names, in the build folder and in the
#                 package's tool folder (tool-folder); for the web build,
#                 the files it delivers (CPG_BUILT_FILES)
#   tool-folder   where the package holds them
#   compilers     the compilers' programs, C++ first
#   binutils      the archiver, indexer, linker and strip
#   components    the file that lists, one linked file a line, what the
#                 tools' links took from outside the project (written by
#                 the build; "" when the build's tools are not packaged)
if(DEFINED CPG_BUILT_FILES)
  set(cpg_tool_files ${CPG_BUILT_FILES})
else()
  get_property(cpg_tools GLOBAL PROPERTY CPG_TOOLS)
  set(cpg_tool_files "")
  foreach(tool IN LISTS cpg_tools)
    list(APPEND cpg_tool_files "$<TARGET_FILE_NAME:${tool}>")
  endforeach()
endif()
set(cpg_compilers ${CMAKE_CXX_COMPILER})
if(CPG_WINDOWS_RESOURCES)
  list(APPEND cpg_compilers ${CMAKE_RC_COMPILER})
endif()
set(cpg_binutils ${CMAKE_AR} ${CMAKE_RANLIB} ${CMAKE_LINKER} ${CMAKE_STRIP})

# VALUE as a JSON string, and a list as a JSON array of them.
function(cpg_json_string out_var value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out_var} "\"${value}\"" PARENT_SCOPE)
endfunction()
function(cpg_json_array out_var)
  set(items "")
  foreach(item IN LISTS ARGN)
    cpg_json_string(item "${item}")
    list(APPEND items "${item}")
  endforeach()
  list(JOIN items ", " items)
  set(${out_var} "[${items}]" PARENT_SCOPE)
endfunction()
if(CPG_PACKAGE_STRIP)
  set(cpg_strip true)
else()
  set(cpg_strip false)
endif()
cpg_json_string(cpg_version "${PROJECT_VERSION}")
cpg_json_string(cpg_package "${CPG_PACKAGE_NAME}")
cpg_json_string(cpg_kind "${CPG_PACKAGE_GENERATOR}")
cpg_json_string(cpg_tool_folder "${CPG_TOOL_DESTINATION}")
cpg_json_string(cpg_components "${CPG_LINK_COMPONENTS}")
cpg_json_array(cpg_tool_files ${cpg_tool_files})
cpg_json_array(cpg_compilers ${cpg_compilers})
cpg_json_array(cpg_binutils ${cpg_binutils})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/build-facts.json CONTENT "{
  \"version\": ${cpg_version},
  \"package\": ${cpg_package},
  \"package-kind\": ${cpg_kind},
  \"strip\": ${cpg_strip},
  \"tools\": ${cpg_tool_files},
  \"tool-folder\": ${cpg_tool_folder},
  \"compilers\": ${cpg_compilers},
  \"binutils\": ${cpg_binutils},
  \"components\": ${cpg_components}
}
")
