# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Every choice that depends on the system the tools are built for, made here
# once; the rest of the build reads these variables and asks no more.
#
#   CPG_PLATFORM            windows, linux, posix (another POSIX system),
#                           or web (the page of web/, cmake/wasm32.cmake)
#   CPG_CORE_SOURCES        the core's sources: the image, the patch run and
#                           its platform files
#   CPG_TOOL_PROGRAMS       the build makes the console tools; the web build
#                           makes the patch sets' libraries and the page
#   CPG_WINDOWS_RESOURCES   each .exe gets a version resource and a manifest
#   CPG_STATIC_PIE          (option) the Linux tools are static PIE
#   CPG_BUILD_LINK_OPTIONS  how every program of the build is linked
#   CPG_TOOL_LINK_OPTIONS   how the tools are linked besides
#   CPG_PACKAGED            the tools are the ones packages carry (their
#                           links are mapped and have notices)
#   CPG_TOOL_DESTINATION    where a package holds the tools
#   CPG_DOC_DESTINATION     where it holds the documents
#   CPG_CRLF_DOCUMENTS      the documents get CR LF line ends, and a
#                           byte-order mark where they are not plain ASCII
#   CPG_PACKAGE_GENERATOR   ZIP, TGZ, or HTML (the page, one file)
#   CPG_PACKAGE_SYSTEM      the system in the package's name
#   CPG_PACKAGE_STRIP       installing for a package strips the tools
#   CPG_SYSTEM_TITLE        the system as the notices name it
#   CPG_TESTS_DIR           the tests this build registers
include(GNUInstallDirs)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  set(CPG_PLATFORM web)
elseif(WIN32)
  set(CPG_PLATFORM windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPG_PLATFORM linux)
else()
  set(CPG_PLATFORM posix)
endif()

# On Linux the tools are static position-independent executables: no
# program interpreter, no shared library and no file of the system is loaded
# at run time, so one binary runs on any x86-64 Linux, and its addresses are
# still randomised. -static-pie links the C++ runtime in too; adding
# -static-libgcc to it makes the tools crash at start. Sanitizer and fuzz
# builds link them dynamically: their runtimes are shared libraries (this
# runs before cmake/sanitizers.cmake adds the fuzzer to CPG_SANITIZE).
if(CPG_PLATFORM STREQUAL "linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(CPG_SANITIZE OR CPG_FUZZ)
    option(CPG_STATIC_PIE "Link the Linux tools as static PIE" OFF)
  else()
    option(CPG_STATIC_PIE "Link the Linux tools as static PIE" ON)
  endif()
endif()

set(CPG_BUILD_LINK_OPTIONS "")
set(CPG_TOOL_LINK_OPTIONS "")
set(CPG_TOOL_PROGRAMS ON)
if(CPG_PLATFORM STREQUAL "web")
  # The page is its own patch run, in the browser: it takes the image and
  # the patch sets only, and is delivered as it is, one file (web/).
  set(CPG_CORE_SOURCES core/cpg_image.cc)
  set(CPG_TOOL_PROGRAMS OFF)
  set(CPG_WINDOWS_RESOURCES OFF)
  set(CPG_PACKAGED OFF)
  set(CPG_TOOL_DESTINATION .)
  set(CPG_PACKAGE_GENERATOR HTML)
  set(CPG_PACKAGE_STRIP OFF)
elseif(CPG_PLATFORM STREQUAL "windows")
  set(CPG_CORE_SOURCES core/cpg_image.cc core/patch_run.cc core/os-win32.cc)
  set(CPG_WINDOWS_RESOURCES ON)
  # No time of the link in the .exe files. The thread library is linked in
  # too, so that they run on a machine with nothing installed (they import
  # system DLLs only); and they are stripped by the link: strip stamps a PE
  # file with the time it ran, so a package would hold other bytes at every
  # packaging.
  if(MINGW)
    list(APPEND CPG_BUILD_LINK_OPTIONS -Wl,--no-insert-timestamp)
    list(APPEND CPG_TOOL_LINK_OPTIONS -static -s)
  endif()
  set(CPG_PACKAGED ${MINGW})
  # The zip holds one folder with the .exe files and the documents side by
  # side, so a user copies one .exe into the save's folder, and Notepad on
  # every Windows shows the documents.
  set(CPG_TOOL_DESTINATION .)
  set(CPG_DOC_DESTINATION .)
  set(CPG_CRLF_DOCUMENTS ON)
  set(CPG_PACKAGE_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPG_PACKAGE_SYSTEM win64)
  else()
    set(CPG_PACKAGE_SYSTEM win32)
  endif()
  set(CPG_PACKAGE_STRIP OFF)
  set(CPG_SYSTEM_TITLE "Windows ${CMAKE_SYSTEM_PROCESSOR}")
  # This build cannot run its own tests: this machine checks it from
  # outside.
  set(CPG_TESTS_DIR tests/windows)
else()
  set(CPG_CORE_SOURCES core/cpg_image.cc core/patch_run.cc core/os-posix.cc
                       core/lock-posix.cc)
  set(CPG_WINDOWS_RESOURCES OFF)
  if(CPG_STATIC_PIE)
    list(APPEND CPG_TOOL_LINK_OPTIONS -static-pie)
  endif()
  set(CPG_PACKAGED ${CPG_STATIC_PIE})
  set(CPG_TOOL_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(CPG_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPG_CRLF_DOCUMENTS OFF)
  set(CPG_PACKAGE_GENERATOR TGZ)
  # The machine in the name, as `uname -m` prints it, so that the x86-64 and
  # the aarch64 packages cannot be mixed up.
  set(CPG_PACKAGE_SYSTEM ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  # The packages carry no debug information.
  set(CPG_PACKAGE_STRIP ON)
  set(CPG_SYSTEM_TITLE "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  # A Linux cross build runs them under its emulator.
  set(CPG_TESTS_DIR tests)
endif()
