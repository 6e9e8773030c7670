# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# CPG_SANITIZE names the sanitizers a build runs everything under, e.g.
# "address;undefined". From it follow the flags of every target, the C++
# library's assertions, no fortification (it bypasses the sanitizers' checks
# of the plain functions; cmake/hardening.cmake) and dynamically linked
# tools (the sanitizer runtimes are shared libraries). A fuzz build adds
# libFuzzer's coverage to them.
set(CPG_SANITIZE "" CACHE STRING
    "Sanitizers to build everything with, e.g. address;undefined")
if(CPG_FUZZ)
  list(PREPEND CPG_SANITIZE fuzzer-no-link)
endif()
if(CPG_SANITIZE)
  list(JOIN CPG_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer
                      -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${sanitizers})
  if("undefined" IN_LIST CPG_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fno-sanitize-recover=undefined)
  endif()
endif()
