# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Fails unless EXE carries the version information and the manifest that
# windows/ describes, with VERSION (x.y.z) as its version, for the BITS-bit
# build (32 or 64). Run as cmake -DWRESTOOL=... -DEXE=... -DTOOL=...
# -DVERSION=... -DBITS=... -P check_resources.cmake
# .ci/run installs it: under CI (CI=true) a missing wrestool fails.
if(NOT WRESTOOL AND "$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "wrestool (Debian package icoutils) is not installed")
elseif(NOT WRESTOOL)
  message("SKIP: wrestool (Debian package icoutils) is not installed")
  return()
endif()

function(extract type out)
  execute_process(COMMAND ${WRESTOOL} -x --raw --type=${type} ${EXE}
                  OUTPUT_VARIABLE data RESULT_VARIABLE failed)
  if(failed OR data STREQUAL "")
    message(FATAL_ERROR "${EXE}: no resource of type ${type}")
  endif()
  set(${out} "${data}" PARENT_SCOPE)
endfunction()

# The manifest (type 24) is UTF-8 XML.
extract(24 manifest)
foreach(needed IN ITEMS
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 10 and 11
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>")
  string(FIND "${manifest}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}: the manifest lacks ${needed}")
  endif()
endforeach()
# The 64-bit tools run as the user who starts them. The 32-bit ones name no
# level, so that Windows lets them see a game's saves in VirtualStore.
if(BITS EQUAL 64)
  if(NOT manifest MATCHES "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")
    message(FATAL_ERROR "${EXE}: the manifest does not ask for asInvoker")
  endif()
elseif(manifest MATCHES "trustInfo|requestedExecutionLevel")
  message(FATAL_ERROR "${EXE}: the manifest of a 32-bit tool names an execution level")
endif()

# The version information (type 16) is binary with UTF-16LE strings, so it
# is searched as hex: each string value follows its key, its terminating
# zero and up to one 16-bit pad.
set(raw ${CMAKE_CURRENT_BINARY_DIR}/${TOOL}.version.bin)
execute_process(COMMAND ${WRESTOOL} -x --raw --type=16 ${EXE} OUTPUT_FILE ${raw}
                RESULT_VARIABLE failed)
file(READ ${raw} version HEX)
file(REMOVE ${raw})
if(failed OR version STREQUAL "")
  message(FATAL_ERROR "${EXE}: no version information")
endif()

function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(expect_value key value_pattern)
  utf16_hex("${key}" key_hex)
  if(NOT version MATCHES "${key_hex}0000(0000)?${value_pattern}")
    message(FATAL_ERROR "${EXE}: ${key} is missing or not ${ARGN}")
  endif()
endfunction()

foreach(key IN ITEMS FileVersion ProductVersion)
  utf16_hex("${VERSION}" value)
  expect_value(${key} "${value}0000" "${VERSION}")
endforeach()
utf16_hex("${TOOL}.exe" value)
expect_value(OriginalFilename "${value}0000" "${TOOL}.exe")
utf16_hex("${TOOL}" value)
expect_value(InternalName "${value}0000" "${TOOL}")
# Present and not empty: the first character is not the terminating zero.
set(nonzero "([1-9a-f]...|0[1-9a-f]..|00[1-9a-f].|000[1-9a-f])")
foreach(key IN ITEMS FileDescription LegalCopyright ProductName)
  expect_value(${key} "${nonzero}" "set")
endforeach()

# The fixed part: its signature, the structure version, then the file and
# product versions, each as two little-endian 32-bit halves.
function(le16_hex number out)
  math(EXPR low "${number} % 256")
  math(EXPR high "${number} / 256")
  foreach(byte IN ITEMS low high)
    math(EXPR ${byte} "${${byte}}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x(.)$" "0x0\\1" ${byte} "${${byte}}")
    string(SUBSTRING "${${byte}}" 2 2 ${byte})
  endforeach()
  set(${out} "${low}${high}" PARENT_SCOPE)
endfunction()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
le16_hex(${major} major)
le16_hex(${minor} minor)
le16_hex(${patch} patch)
set(numbers "${minor}${major}0000${patch}")
if(NOT version MATCHES "bd04effe........${numbers}${numbers}")
  message(FATAL_ERROR "${EXE}: the fixed version numbers are not ${VERSION}")
endif()

# A program without an execution level whose file name or version strings
# hold one of these words is taken by Windows for an installer, which it
# starts only with administrator rights.
foreach(word IN ITEMS install setup update patch)
  string(TOLOWER "${TOOL}.exe" name)
  if(name MATCHES "${word}")
    message(FATAL_ERROR "${EXE}: its name holds \"${word}\"")
  endif()
  # Either case of each letter, as UTF-16LE hex.
  set(pattern "")
  string(LENGTH "${word}" length)
  math(EXPR last "${length} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${word}" ${i} 1 letter)
    string(TOUPPER "${letter}" upper)
    string(HEX "${letter}" low_hex)
    string(HEX "${upper}" up_hex)
    string(APPEND pattern "(${low_hex}|${up_hex})00")
  endforeach()
  if(version MATCHES "^(....)*${pattern}")
    message(FATAL_ERROR "${EXE}: its version information holds \"${word}\"")
  endif()
endforeach()
message(STATUS "${EXE}: version ${VERSION} and manifest found")
