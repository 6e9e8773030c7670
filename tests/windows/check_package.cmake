# Installs the build in BUILD into a fresh folder PREFIX, as packaging does,
# and fails unless it holds exactly the files a player needs, side by side.
# Run as cmake -DBUILD=... -DPREFIX=... -P check_package.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "installing ${BUILD} failed")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT files)
set(expected CHANGELOG.md LICENSE README.md THIRD-PARTY-NOTICES.txt
             Z_vieris.exe readme.txt tarnok.exe)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${files}\ninstead of\n  ${expected}")
endif()
# Every text file has CR LF line ends, which every Notepad shows (read by
# grep: CMake's file(READ) drops the CRs).
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.exe$")
    execute_process(COMMAND grep -c -v "\r$" ${PREFIX}/${file}
                    OUTPUT_VARIABLE bare OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT bare STREQUAL "0")
      message(FATAL_ERROR "${file} has ${bare} lines that do not end in CR LF")
    endif()
  endif()
endforeach()
