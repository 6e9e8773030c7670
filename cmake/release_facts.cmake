# Reading what the release's scripts are given: a build's facts
# (build-facts.txt, written by cmake/build_facts.cmake) and the lines of
# the tools' link components. Included by scripts run with cmake -P.

# Each fact of FILE as PREFIX_<name> (dashes as underscores); tools,
# compilers and binutils as lists, the others (paths) whole.
function(cpg_read_facts file prefix)
  file(STRINGS "${file}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z-]+): ?(.*)$")
      string(REPLACE "-" "_" name "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      if(name MATCHES "^(tools|compilers|binutils)$")
        string(REPLACE " " ";" value "${value}")
      endif()
      set(${prefix}_${name} "${value}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The link components of the build whose facts are PREFIX_*, one list
# element a linked file, its tab-separated columns (tool, file, package,
# version, source package, source version, the source the release carries
# or "-") as given; empty when the build's tools are not packaged.
function(cpg_read_components prefix out_var)
  set(rows "")
  if(${prefix}_components)
    file(STRINGS "${${prefix}_components}" rows ENCODING UTF-8)
  endif()
  set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()
