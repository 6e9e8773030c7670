# The release's build record: what made its files, and from what. Run as
#
#   cmake -DFACTS="<build>/build-facts.txt;..." -DPRESETS="default ..."
#         -DCOMMIT=... -DTREE=... -DPROGRAMS="cmake;ninja;..." -DOUT=...
#         [-DTRIAL="yes (--allow-dirty), ..."]
#         -P build_record.cmake
#
# with SOURCE_DATE_EPOCH set: commit, time, Debian release, the presets,
# which source archive covers which package, and every Debian package that
# held a file that went in (the compilers and their programs, binutils,
# every header an object was compiled from, every library linked, and the
# PROGRAMS that built and packed it all) with its version and the suites of
# apt's sources that have that version.
#
#   cmake -DRECORD=... [-DUNUSED="git;..."] -P build_record.cmake
#
# compares a record with this machine instead: it names every package but
# the UNUSED ones (that this build does not run) whose installed version is
# not the recorded one (and the suites that have the
# recorded one), prints "same versions" or "other versions", and exits 0.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/release_facts.cmake)

# A record's packages: "name version suites" for each line of its
# Installed-Build-Depends.
function(recorded_packages record out_var)
  file(STRINGS "${record}" lines ENCODING UTF-8)
  set(in_depends FALSE)
  set(packages "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Installed-Build-Depends:")
      set(in_depends TRUE)
    elseif(in_depends AND line MATCHES "^ ([^ ]+) \\(= ([^ )]+)\\)( ([^ ]+))?$")
      list(APPEND packages "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_4}")
    else()
      set(in_depends FALSE)
    endif()
  endforeach()
  set(${out_var} "${packages}" PARENT_SCOPE)
endfunction()

if(DEFINED RECORD)
  recorded_packages("${RECORD}" packages)
  if(NOT packages)
    message(FATAL_ERROR "${RECORD} lists no package: is it a build record?")
  endif()
  set(differ "")
  foreach(entry IN LISTS packages)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 wanted)
    list(GET entry 2 suites)
    if(package IN_LIST UNUSED)
      continue()
    endif()
    cpg_dpkg_installed_version(${package} installed)
    if(NOT installed STREQUAL wanted)
      if(installed STREQUAL "")
        set(installed "not installed")
      endif()
      if(suites STREQUAL "" OR suites STREQUAL "-")
        set(suites "a suite the record does not name")
      endif()
      list(APPEND differ "${package}: ${installed}, the record has ${wanted} (from ${suites})")
    endif()
  endforeach()
  if(differ)
    list(JOIN differ "\n  " differ)
    message("other versions:\n  ${differ}")
  else()
    message("same versions")
  endif()
  return()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
file(READ /etc/debian_version debian_version)
string(STRIP "${debian_version}" debian_version)
file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" codename "${codename}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Every file that went in, and the packages of the linked files as the
# notices found them.
set(inputs "")
set(packages "")
set(sources "")
foreach(facts IN LISTS FACTS)
  cpg_read_facts("${facts}" build)
  get_filename_component(build_dir "${facts}" DIRECTORY)
  foreach(program IN LISTS build_compilers build_binutils)
    if(NOT IS_ABSOLUTE "${program}")
      find_program(found_${program} "${program}" NO_CACHE REQUIRED)
      set(program "${found_${program}}")
    endif()
    list(APPEND inputs "${program}")
  endforeach()
  list(GET build_compilers 0 cxx)
  foreach(program IN ITEMS cc1plus collect2 ld as lto-wrapper)
    execute_process(COMMAND ${cxx} -print-prog-name=${program}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND inputs "${path}")
  endforeach()
  execute_process(COMMAND ninja -C "${build_dir}" -t deps
                  OUTPUT_VARIABLE deps COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n    /[^\n]*" headers "${deps}")
  foreach(header IN LISTS headers)
    string(STRIP "${header}" header)
    list(APPEND inputs "${header}")
  endforeach()
  cpg_read_components(build rows)
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" row "${row}")
    list(GET row 2 package)
    list(GET row 4 source)
    list(GET row 5 source_version)
    list(GET row 6 archive)
    list(APPEND packages "${package}")
    if(NOT archive STREQUAL "-")
      string(REPLACE " " "_" archive "${archive}")
      set(key "${archive}.tar: ${source} ${source_version}")
      string(MAKE_C_IDENTIFIER "${key}" id)
      if(NOT DEFINED in_${id})
        list(APPEND sources "${key}")
        set(in_${id} "")
      endif()
      if(NOT build_package IN_LIST in_${id})
        list(APPEND in_${id} "${build_package}")
      endif()
    endif()
  endforeach()
endforeach()
list(APPEND inputs ${PROGRAMS})

# The files that exist, outside this tree, by their real paths.
set(files "")
foreach(input IN LISTS inputs)
  if(IS_ABSOLUTE "${input}" AND EXISTS "${input}")
    file(REAL_PATH "${input}" real)
    cmake_path(IS_PREFIX TREE "${real}" NORMALIZE in_tree)
    if(NOT in_tree)
      list(APPEND files "${real}")
    endif()
  endif()
endforeach()
cpg_dpkg_owners("${files}" owners unowned)
list(APPEND packages ${owners})
list(REMOVE_DUPLICATES packages)
cpg_dpkg_show("${packages}" "\${binary:Package} \${Version}" shown)
string(REPLACE "\n" ";" shown "${shown}")
list(REMOVE_DUPLICATES shown)
list(SORT shown)
set(names "")
foreach(entry IN LISTS shown)
  string(REGEX REPLACE " .*" "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
cpg_apt_suites("${names}")

set(text "Source: cpg_tools
Version: ${build_version}
Commit: ${COMMIT}
Source-Date-Epoch: ${epoch}
Debian-Release: ${debian_version} (${codename})
Build-Architecture: ${architecture}
Presets: ${PRESETS}\n")
# A trial release says so: not to be published.
if(DEFINED TRIAL)
  string(APPEND text "Trial-Release: ${TRIAL}\n")
endif()
string(APPEND text "Sources:\n")
list(SORT sources)
foreach(key IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${key}" id)
  list(JOIN in_${id} " " packages_in)
  string(APPEND text " ${key} in ${packages_in}\n")
endforeach()
# Each package with its version and the suites of apt's sources that hold
# that version, which a rebuild enables.
set(all_suites "")
set(depends "")
foreach(entry IN LISTS shown)
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 version)
  string(APPEND depends " ${name} (= ${version}) ${SUITES_${name}}\n")
  string(REPLACE "," ";" suites "${SUITES_${name}}")
  list(APPEND all_suites ${suites})
endforeach()
list(REMOVE_ITEM all_suites -)
list(REMOVE_DUPLICATES all_suites)
list(SORT all_suites)
list(JOIN all_suites " " all_suites)
string(APPEND text "Apt-Suites: ${all_suites}\nInstalled-Build-Depends:\n${depends}")
if(unowned)
  string(APPEND text "Not-From-Packages:\n")
  foreach(file IN LISTS unowned)
    string(APPEND text " ${file}\n")
  endforeach()
endif()
file(WRITE "${OUT}" "${text}")
