# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Writes the third-party notices of the tools from what their links took in.
# Each tool's link map, BINARY_DIR/<tool>.map, names the files the link
# took from outside the project; dpkg names the Debian package that holds
# each file, its version and its source package; the package's copyright
# file and the licence texts it names under /usr/share/common-licenses are
# the notices. A file that no package holds, or whose package has no
# copyright file, is listed as having no notice (the notices test fails on
# it). Run as
#   cmake -DTOOLS="Z_vieris tarnok" -DSOURCE_DIR=... -DBINARY_DIR=...
#         -DSYSTEM=... -DVERSION=... -DOUT=... -DCOMPONENTS=... -P write_notices.cmake
# COMPONENTS gets one line a linked file, tab-separated: tool, file,
# package, version, source package, source version, and the Debian package
# whose files are the corresponding source the release carries ("-" if it
# carries none).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/link_inputs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
separate_arguments(TOOLS)
# The tools by name, as a sentence says them: "A", "A and B", "A, B and C".
list(POP_BACK TOOLS last)
list(JOIN TOOLS ", " tool_names)
list(APPEND TOOLS ${last})
if(tool_names)
  string(APPEND tool_names " and ")
endif()
string(APPEND tool_names "${last}")
set(TITLE "Third-party notices of ${tool_names} ${VERSION} (${SYSTEM})")

# The corresponding source the release carries for a package built from
# SOURCE at VERSION, or using the sources of BUILT_USING: the C library and
# GCC (whose runtime libraries are in every tool) are published by Debian
# as glibc-source and gcc-N-source. The other components (the mingw-w64
# runtime, the Windows import libraries) are under licences that ask for
# their notices only.
function(source_archive source version built_using out_var)
  set(candidates "${source} (= ${version})")
  string(REPLACE ", " ";" used "${built_using}")
  list(APPEND candidates ${used})
  foreach(candidate IN LISTS candidates)
    if(candidate MATCHES "^(glibc|gcc-[0-9]+) \\(= ([^)]+)\\)$")
      set(${out_var} "${CMAKE_MATCH_1}-source ${CMAKE_MATCH_2}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} "-" PARENT_SCOPE)
endfunction()

set(components "")   # "source version", one a component
set(packages "")     # every package seen
set(unknown "")      # lines of the list of files without a notice
set(rows "")
foreach(tool IN LISTS TOOLS)
  cpg_linked_files(${BINARY_DIR}/${tool}.map ${SOURCE_DIR} ${BINARY_DIR} files)
  foreach(file IN LISTS files)
    cpg_dpkg_owner("${file}" package)
    if(package)
      list(GET package 0 package)
    endif()
    string(REGEX REPLACE ":.*" "" name "${package}")
    if(package STREQUAL "")
      list(APPEND unknown "    ${file} (${tool}): no Debian package holds it")
      continue()
    endif()
    if(NOT EXISTS /usr/share/doc/${name}/copyright)
      list(APPEND unknown "    ${file} (${tool}): ${package} has no copyright file")
      continue()
    endif()
    execute_process(
      COMMAND ${CPG_DPKG_QUERY} -W "-f=\${Version}\t\${source:Package}\t\${source:Version}\t\${Built-Using}" ${package}
      OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\t" ";" fields "${fields}")
    list(GET fields 0 version)
    list(GET fields 1 source)
    list(GET fields 2 source_version)
    list(LENGTH fields count)
    set(built_using "")
    if(count GREATER 3)
      list(GET fields 3 built_using)
    endif()
    source_archive("${source}" "${source_version}" "${built_using}" archive)
    set(key "${source} ${source_version}")
    list(APPEND components "${key}")
    list(APPEND packages "${name}")
    string(MAKE_C_IDENTIFIER "${key}" id)
    list(APPEND ${id}_packages "${package} ${version}")
    list(APPEND ${id}_tools "${tool}")
    list(APPEND ${id}_files "${file}")
    list(APPEND ${id}_names "${name}")
    set(${id}_built_using "${built_using}")
    set(${id}_archive "${archive}")
    string(APPEND rows "${tool}\t${file}\t${package}\t${version}\t${source}\t${source_version}\t${archive}\n")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES components)
list(SORT components)
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(rule "----------------------------------------------------------------------")
string(LENGTH "${TITLE}" length)
string(REPEAT "=" ${length} underline)
set(text "${TITLE}\n${underline}\n
${tool_names} are under the MIT licence (LICENSE). Their programs
also hold code of the components below: the files each program's link took
in, found in the link's map, and the Debian packages that hold them. The
notices and licence of each component follow: its Debian copyright file,
then the licence texts that file names.

To relink the programs with a changed library, build them from the source
archive of this release, cpg_tools-${VERSION}-source.tar.gz, which is
published with this package; its docs/RELEASING.md says how, under
\"Relinking with a changed library\".\n")

foreach(key IN LISTS components)
  string(MAKE_C_IDENTIFIER "${key}" id)
  foreach(list IN ITEMS packages tools files names)
    list(REMOVE_DUPLICATES ${id}_${list})
    list(SORT ${id}_${list})
  endforeach()
  list(JOIN ${id}_packages ", " package_list)
  list(JOIN ${id}_tools ", " tool_list)
  list(JOIN ${id}_names ", " name_list)
  string(APPEND text "\nComponent: ${key} (Debian source package and version)\n")
  string(APPEND text "  Debian packages: ${package_list}\n")
  if(NOT ${id}_built_using STREQUAL "")
    string(APPEND text "  Built from: ${${id}_built_using}\n")
  endif()
  string(APPEND text "  In: ${tool_list}\n  Linked files:\n")
  foreach(file IN LISTS ${id}_files)
    string(APPEND text "    ${file}\n")
  endforeach()
  string(APPEND text "  Licence: the copyright file of ${name_list}, below\n")
  if(NOT ${id}_archive STREQUAL "-")
    string(REPLACE " " "_" archive "${${id}_archive}")
    string(APPEND text "  Source: Debian's ${${id}_archive}, published with this package as ${archive}.tar\n")
  endif()
endforeach()
if(unknown)
  list(JOIN unknown "\n" unknown)
  string(APPEND text "\nLinked files with no notice:\n${unknown}\n")
endif()

# Each text once: packages of one source often share their copyright file,
# and some licence names are links to others (GPL to GPL-3).
function(append_once path kind title)
  file(REAL_PATH ${path} real)
  string(MAKE_C_IDENTIFIER "${real}" id)
  if(NOT DEFINED text_${id})
    list(APPEND texts ${real})
    set(texts "${texts}" PARENT_SCOPE)
    set(kind_${id} "${kind}" PARENT_SCOPE)
  endif()
  list(APPEND text_${id} "${title}")
  set(text_${id} "${text_${id}}" PARENT_SCOPE)
endfunction()
set(texts "")
foreach(name IN LISTS packages)
  append_once(/usr/share/doc/${name}/copyright "Copyright file of" ${name})
endforeach()
set(licences "")
foreach(copyright IN LISTS texts)
  file(READ ${copyright} body)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]"
         named "${body}")
  list(APPEND licences ${named})
endforeach()
list(REMOVE_DUPLICATES licences)
list(SORT licences)
foreach(licence IN LISTS licences)
  if(EXISTS ${licence})
    get_filename_component(name ${licence} NAME)
    append_once(${licence} "Licence text" ${name})
  endif()
endforeach()
foreach(path IN LISTS texts)
  string(MAKE_C_IDENTIFIER "${path}" id)
  list(JOIN text_${id} ", " titles)
  file(READ ${path} body)
  string(APPEND text "\n${rule}\n${kind_${id}} ${titles}: ${path}\n${rule}\n\n${body}")
endforeach()

file(WRITE ${OUT} "${text}")
file(WRITE ${COMPONENTS} "${rows}")
