# The release's sources, into STAGE. Run as
#
#   cmake -DFACTS="<build>/build-facts.txt;..." -DSTAGE=... [-DGIT_TREE=...]
#         -P release_sources.cmake
#
# with SOURCE_DATE_EPOCH set. With GIT_TREE, the source archive of its
# commit, cpg_tools-<version>-source.tar.gz (git archive, gzip'd without a
# name or time, so byte-identical on every run). And the corresponding
# source of the code that the tools link and whose licence asks for it, as
# the Debian source packages installed it (glibc-source, gcc-N-source), each
# at the very version linked: <package>_<version>.tar, packed in name order
# with the commit's time and no owner. It fails when the installed source
# package is not the version linked, naming the command that installs it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/release_facts.cmake)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
set(archives "")
foreach(facts IN LISTS FACTS)
  cpg_read_facts("${facts}" build)
  cpg_read_components(build rows)
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" row "${row}")
    list(GET row 6 archive)
    if(NOT archive STREQUAL "-")
      list(APPEND archives "${archive}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES archives)
list(SORT archives)

if(DEFINED GIT_TREE)
  set(archive "${STAGE}/cpg_tools-${build_version}-source.tar.gz")
  execute_process(
    COMMAND git -C "${GIT_TREE}" -c core.autocrlf=false -c core.eol=lf
            -c tar.umask=0022 archive --format=tar
            --prefix=cpg_tools-${build_version}/ HEAD
    COMMAND gzip -9 --no-name
    OUTPUT_FILE "${archive}" RESULTS_VARIABLE results)
  if(NOT results MATCHES "^0;0$")
    message(FATAL_ERROR "git archive | gzip failed: ${results}")
  endif()
endif()

foreach(archive IN LISTS archives)
  string(REPLACE " " ";" archive "${archive}")
  list(GET archive 0 package)
  list(GET archive 1 wanted)
  cpg_dpkg_installed_version(${package} installed)
  if(NOT installed STREQUAL wanted)
    if(installed STREQUAL "")
      set(installed "none")
    endif()
    message(FATAL_ERROR "the tools link code of ${package} ${wanted}, but "
            "${package} ${installed} is installed: apt-get install ${package}=${wanted}")
  endif()
  cpg_dpkg_files(${package} files)
  list(TRANSFORM files REPLACE "^/" "")
  set(list_file "${STAGE}/.${package}.files")
  list(JOIN files "\n" files)
  file(WRITE "${list_file}" "${files}\n")
  execute_process(
    COMMAND tar --create --format=gnu --no-recursion --owner=0 --group=0
            --numeric-owner --mode=u=rwX,go=rX --mtime=@${epoch} -C /
            --files-from=${list_file}
            --file=${STAGE}/${package}_${wanted}.tar
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${list_file}")
endforeach()
