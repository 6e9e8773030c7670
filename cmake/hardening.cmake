# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Hardening of the Windows and the Linux builds, applied to every target of
# a build: tools, tests, benchmarks and their floors alike. The warnings that
# go with it are set for every build in CMakeLists.txt.

# CPG_FORTIFIED says whether the project's own code is built with fortified
# calls, "yes" or "no" (a generator expression where the configuration
# decides), for the end-to-end suite's description of the tools.
set(CPG_FORTIFIED no)

# Windows. A canary guards each function's stack and the string
# and memory calls check their bounds, both with mingw's libssp (linked in
# statically; its canary seed brings in ADVAPI32.dll, which every Windows
# has); control-flow markers where the target takes them. Windows may load
# the tools at any address (a .reloc section), never runs their data, and
# treats them as Terminal Server aware programs; the 64-bit tools take their
# address from the whole 64-bit range, the 32-bit ones may use the 4 GiB
# that 64-bit Windows gives them.
if(CPG_PLATFORM STREQUAL "windows")
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  set(CPG_FORTIFIED yes)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fcf-protection CPG_CF_PROTECTION)
  if(CPG_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--tsaware)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(-Wl,--high-entropy-va)
  else()
    add_link_options(-Wl,--large-address-aware)
  endif()
  link_libraries(ssp)
endif()

# Linux, from the OpenSSF Best Practices Working Group's "Compiler Options
# Hardening Guide for C and C++" (revision of 2024-12-12), whose warnings
# CMakeLists.txt sets.
#
# Left out:
#   -fstrict-flex-arrays=3: g++ 12 does not have it (GCC 13 and clang 16 do).
#   -D_GLIBCXX_ASSERTIONS: its failure handler pulls libstdc++'s verbose
#     terminate, the demangler and printf into the static tools, some 14%
#     more instructions per run and 128 KiB more resident memory, past the
#     tools' budget against the floor. What it would check there are
#     std::array indexes of the image, all made from compile-time constants
#     and loop bounds (static_assert in rewrite.cc), and checked byte for
#     byte by the patch-set tests. Sanitizer builds (CPG_SANITIZE) define it
#     for all code, so the sanitizer suite and the fuzzers run with it.
#   -Wl,-z,nodlopen: nothing here is a shared library.
#   -fcf-protection and -mbranch-protection mark the project's own code; the
#     linked tools carry no IBT/SHSTK or BTI/PAC property all the same,
#     since Debian's static C library is built without them.
if(NOT CPG_PLATFORM STREQUAL "linux"
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
# Fortification needs optimisation (glibc warns without it) and bypasses the
# sanitizers' checks of the plain functions, so builds with either lack it.
if(NOT CPG_SANITIZE)
  set(fortify "$<NOT:$<CONFIG:Debug>>")
  add_compile_options("$<${fortify}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  set(CPG_FORTIFIED "$<IF:${fortify},yes,no>")
endif()
add_compile_options(-fstack-protector-strong -fstack-clash-protection
                    -ftrivial-auto-var-init=zero)
# Clang before 16 takes the zero initialisation only when told to.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  add_compile_options(
    -enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang)
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  add_compile_options(-fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  add_compile_options(-mbranch-protection=standard)
endif()
# Relocations done before main and then read-only, no lazy binding, and no
# executable stack.
add_link_options(-Wl,-z,relro,-z,now,-z,noexecstack)
