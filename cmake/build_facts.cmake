# The facts of this build that the release reads, in build-facts.txt, one
# "name: value" a line (values with several words separated by spaces):
#   version       the project's version
#   package       the package's name, and so its folder inside it
#   package-kind  ZIP, TGZ, or HTML (the package is <package>.html)
#   strip         ON when installing for the package strips the tools
#   tools         the tools' file names, in the build folder and in the
#                 package's tool folder (tool-folder)
#   tool-folder   where the package holds them
#   compilers     the compilers' programs, C++ first
#   binutils      the archiver, indexer, linker and strip
#   components    the file that lists, one linked file a line, what the
#                 tools' links took from outside the project (written by
#                 the build; none when the build's tools are not packaged)
# The web build names its page in CPG_BUILT_FILES in place of the tools.
if(DEFINED CPG_BUILT_FILES)
  set(cpg_tool_files ${CPG_BUILT_FILES})
else()
  get_property(cpg_tools GLOBAL PROPERTY CPG_TOOLS)
  set(cpg_tool_files "")
  foreach(tool IN LISTS cpg_tools)
    list(APPEND cpg_tool_files "$<TARGET_FILE_NAME:${tool}>")
  endforeach()
endif()
list(JOIN cpg_tool_files " " cpg_tool_files)
set(cpg_compilers ${CMAKE_CXX_COMPILER})
if(CPG_WINDOWS_RESOURCES)
  list(APPEND cpg_compilers ${CMAKE_RC_COMPILER})
endif()
list(JOIN cpg_compilers " " cpg_compilers)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/build-facts.txt CONTENT "\
version: ${PROJECT_VERSION}
package: ${CPG_PACKAGE_NAME}
package-kind: ${CPG_PACKAGE_GENERATOR}
strip: ${CPG_PACKAGE_STRIP}
tools: ${cpg_tool_files}
tool-folder: ${CPG_TOOL_DESTINATION}
compilers: ${cpg_compilers}
binutils: ${CMAKE_AR} ${CMAKE_RANLIB} ${CMAKE_LINKER} ${CMAKE_STRIP}
components: ${CPG_LINK_COMPONENTS}
")
