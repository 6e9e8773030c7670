# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Fails unless EXE, of the BITS-bit build (32 or 64), imports exactly the
# functions that ALLOWED (imports.txt) lists for that build, each from the
# DLL named there and each on Windows XP. Run as
# cmake -DOBJDUMP=... -DEXE=... -DBITS=... -DALLOWED=... -P check_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()

# Each DLL's block: its name, a heading, one line per function, then an
# empty line. objdump 2.40 writes a function imported by name as its address,
# a tab, its hint in decimal and its name; 2.44 as its address, "<none>" for
# the ordinal, its hint in hexadecimal and its name. Any other line, such as
# an import by ordinal or another layout, fails the test rather than going
# unchecked.
string(REGEX REPLACE "[][;]" "_" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(imported "")
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    set(dll "${CMAKE_MATCH_1}")
  elseif(dll STREQUAL "" OR line MATCHES "^\tvma: ")
  elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([A-Za-z0-9_]+)$")
    list(APPEND imported "${dll} ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\t[0-9a-f]+  <none>  [0-9a-f]+  ([A-Za-z0-9_]+)$")
    list(APPEND imported "${dll} ${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(dll "")
  else()
    message(FATAL_ERROR "${EXE}: a line of the imports of ${dll} that this "
                        "check cannot read as a function imported by name "
                        "(an import by ordinal, or a layout of ${OBJDUMP} it "
                        "does not know): ${line}")
  endif()
endforeach()
if(NOT imported)
  message(FATAL_ERROR "${EXE}: no imports found in the objdump output")
endif()
list(REMOVE_DUPLICATES imported)

set(allowed "")
file(STRINGS ${ALLOWED} entries REGEX "^[^#]")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([^ ]+) +([^ ]+) +([^ ]+) +(32|64|all)( +optional)?$")
    message(FATAL_ERROR "${ALLOWED}: not DLL, function, since, build and "
                        "perhaps optional: ${entry}")
  endif()
  set(function "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  set(since "${CMAKE_MATCH_3}")
  set(build "${CMAKE_MATCH_4}")
  set(optional "${CMAKE_MATCH_5}")
  if(NOT since MATCHES "^(2000|XP)$")
    message(FATAL_ERROR "${ALLOWED}: ${function} needs Windows ${since}, "
                        "the tools run on Windows XP SP3")
  endif()
  if(build STREQUAL "all" OR build STREQUAL BITS)
    list(APPEND allowed "${function}")
    if(NOT optional)
      list(APPEND expected "${function}")
    endif()
  endif()
endforeach()

set(unlisted ${imported})
list(REMOVE_ITEM unlisted ${allowed})
set(unused ${expected})
list(REMOVE_ITEM unused ${imported})
set(faults "")
if(unlisted)
  list(JOIN unlisted "\n  " unlisted)
  string(APPEND faults "\nimports functions that it does not list for the "
         "${BITS}-bit build (look up the Windows that has each, then list "
         "it):\n  ${unlisted}")
endif()
if(unused)
  list(JOIN unused "\n  " unused)
  string(APPEND faults "\nno longer imports these listed ones:\n  ${unused}")
endif()
if(faults)
  message(FATAL_ERROR "${EXE} against ${ALLOWED}:${faults}")
endif()
message(STATUS "${EXE}: every import listed in ${ALLOWED}")
