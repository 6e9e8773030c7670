# What dpkg knows of this machine's files and packages, asked in one way for
# the notices, the build record, the bills of materials and the release's
# sources. Included by scripts run with cmake -P.
find_program(CPG_DPKG_QUERY dpkg-query)

# The paths by which dpkg may know FILE: as given, by its real path, and
# across the /usr merge (dpkg knows /bin/tar, not /usr/bin/tar).
function(cpg_dpkg_names_of file out_var)
  file(REAL_PATH "${file}" real)
  set(names "${file}" "${real}")
  if(real MATCHES "^/usr(/.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  else()
    list(APPEND names "/usr${real}")
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The packages that hold FILE, as dpkg names them ("pkg" or "pkg:arch"),
# or "" when none does.
function(cpg_dpkg_owner file out_var)
  set(${out_var} "" PARENT_SCOPE)
  if(NOT CPG_DPKG_QUERY)
    return()
  endif()
  cpg_dpkg_names_of("${file}" names)
  foreach(path IN LISTS names)
    execute_process(COMMAND ${CPG_DPKG_QUERY} -S "${path}"
                    OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${found}")
    foreach(line IN LISTS lines)
      string(FIND "${line}" ": " colon)
      if(colon GREATER 0 AND NOT line MATCHES "^diversion by ")
        string(SUBSTRING "${line}" 0 ${colon} owners)
        math(EXPR start "${colon} + 2")
        string(SUBSTRING "${line}" ${start} -1 owned)
        if(owned STREQUAL path)
          string(REPLACE ", " ";" owners "${owners}")
          set(${out_var} "${owners}" PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The packages that hold any of FILES (absolute paths), each once, sorted,
# into PACKAGES_VAR, and the files that no package holds into UNOWNED_VAR.
# One dpkg-query for all (each call reads dpkg's whole file list), then one
# a file for the few it did not find by their real paths.
function(cpg_dpkg_owners files packages_var unowned_var)
  set(real_files "")
  foreach(file IN LISTS files)
    file(REAL_PATH "${file}" real)
    list(APPEND real_files "${real}")
  endforeach()
  list(REMOVE_DUPLICATES real_files)
  list(SORT real_files)
  set(packages "")
  set(found_files "")
  if(real_files)
    execute_process(COMMAND ${CPG_DPKG_QUERY} -S ${real_files}
                    OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${found}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^diversion by ")
        continue()
      endif()
      if(line MATCHES "^([^ /][^/]*): (/.*)$")
        string(REPLACE ", " ";" owners "${CMAKE_MATCH_1}")
        list(APPEND packages ${owners})
        list(APPEND found_files "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()
  set(unowned "")
  foreach(file IN LISTS real_files)
    if(NOT file IN_LIST found_files)
      cpg_dpkg_owner("${file}" owners)
      if(owners)
        list(APPEND packages ${owners})
      else()
        list(APPEND unowned "${file}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${packages_var} "${packages}" PARENT_SCOPE)
  set(${unowned_var} "${unowned}" PARENT_SCOPE)
endfunction()

# dpkg-query's FORMAT (its ${Field} names) for each of PACKAGES, one line a
# package, in their order; fails when one is not installed.
function(cpg_dpkg_show packages format out_var)
  execute_process(COMMAND ${CPG_DPKG_QUERY} -W "-f=${format}\n" ${packages}
                  OUTPUT_VARIABLE shown COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" shown "${shown}")
  set(${out_var} "${shown}" PARENT_SCOPE)
endfunction()

# The version of PACKAGE that is installed, or "" when it is not.
function(cpg_dpkg_installed_version package out_var)
  execute_process(COMMAND ${CPG_DPKG_QUERY} -W "-f=\${db:Status-Status} \${Version}" ${package}
                  OUTPUT_VARIABLE shown ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND shown MATCHES "^installed (.+)$")
    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

# The files that PACKAGE installed, sorted, without the root folder.
function(cpg_dpkg_files package out_var)
  execute_process(COMMAND ${CPG_DPKG_QUERY} -L ${package}
                  OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" listed "${listed}")
  list(FILTER listed INCLUDE REGEX "^/..")
  list(SORT listed)
  set(${out_var} "${listed}" PARENT_SCOPE)
endfunction()

# The suites of apt's sources that hold each of PACKAGES at the version
# installed ("-" for none): SUITES_<package> for each, the suites
# separated by commas.
function(cpg_apt_suites packages)
  execute_process(COMMAND apt-cache policy ${packages}
                  OUTPUT_VARIABLE policy ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${policy}")
  set(package "")
  set(in_installed FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*):$")
      set(package "${CMAKE_MATCH_1}")
      set(suites_${package} "")
    elseif(line MATCHES "^ (\\*\\*\\*|   ) [^ ]+ [0-9-]+$")
      set(in_installed FALSE)
      if(CMAKE_MATCH_1 STREQUAL "***")
        set(in_installed TRUE)
      endif()
    elseif(in_installed AND line MATCHES "^        +[0-9-]+ [^ ]+ ([^ /]+)(/[^ ]*)? ")
      list(APPEND suites_${package} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # apt names a package of the machine's own architecture without it.
  foreach(package IN LISTS packages)
    string(REGEX REPLACE ":[a-z0-9]+$" "" name "${package}")
    set(suites "${suites_${package}}")
    if(NOT DEFINED suites_${package})
      set(suites "${suites_${name}}")
    endif()
    if(NOT suites)
      set(suites -)
    endif()
    list(REMOVE_DUPLICATES suites)
    list(JOIN suites "," suites)
    set(SUITES_${package} "${suites}" PARENT_SCOPE)
  endforeach()
endfunction()
