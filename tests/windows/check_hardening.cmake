# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Fails unless the header of EXE, of the BITS-bit build (32 or 64), asks
# Windows for what hardens it: a randomised load address with the
# relocations that allow it, data never executed, Terminal Server
# awareness; on 64-bit the whole 64-bit address range, on 32-bit the 4 GiB
# that 64-bit Windows grants. Run as
# cmake -DOBJDUMP=... -DEXE=... -DBITS=... -P check_hardening.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
if(NOT dump MATCHES "\nDllCharacteristics\t[0-9a-f]+\n((\t+[A-Z_]+\n)*)")
  message(FATAL_ERROR "${EXE}: no DllCharacteristics in the objdump output")
endif()
set(dll_flags "${CMAKE_MATCH_1}")
if(NOT dump MATCHES "\nCharacteristics 0x[0-9a-f]+\n((\t[a-z0-9 ]+\n)*)")
  message(FATAL_ERROR "${EXE}: no Characteristics in the objdump output")
endif()
set(flags "${CMAKE_MATCH_1}")

set(missing "")
set(wanted DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE)
if(BITS EQUAL 64)
  list(APPEND wanted HIGH_ENTROPY_VA)
endif()
foreach(flag IN LISTS wanted)
  if(NOT dll_flags MATCHES "\t${flag}\n")
    list(APPEND missing ${flag})
  endif()
endforeach()
if(BITS EQUAL 32 AND NOT flags MATCHES "\tlarge address aware\n")
  list(APPEND missing "large address aware")
endif()
# A randomised address needs the relocations: without them Windows loads
# the image at its fixed base whatever DYNAMIC_BASE says.
if(NOT dump MATCHES "\nEntry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory")
  list(APPEND missing "relocations")
endif()
if(missing)
  message(FATAL_ERROR "${EXE} lacks: ${missing}")
endif()
message(STATUS "${EXE}: ${wanted}, .reloc and the address range of its build")
