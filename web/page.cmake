# Makes the page: TEMPLATE with STYLE, SCRIPT and the module MODULE inlined
# (the module as base64 inside the script), the Content-Security-Policy that
# allows exactly that script and style, and VERSION; written to OUT.
#   cmake -DTEMPLATE= -DSTYLE= -DSCRIPT= -DMODULE= -DVERSION= -DOUT= -P page.cmake

cmake_minimum_required(VERSION 3.25)

# Base64 of the bytes that HEX spells, two hexadecimal digits a byte.
function(hex_to_base64 hex out)
  set(digits ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/)
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    # Three bytes make four digits; a last group of one or two bytes is
    # filled with zero bits and ends in as many '=' as it lacks bytes.
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" size)
    math(EXPR missing "(6 - ${size}) / 2")
    string(REPEAT "00" ${missing} fill)
    math(EXPR bits "0x${group}${fill}")
    math(EXPR kept "4 - ${missing}")
    foreach(shift 18 12 6 0)
      if(kept GREATER 0)
        math(EXPR digit "(${bits} >> ${shift}) & 63")
        string(SUBSTRING "${digits}" ${digit} 1 char)
        string(APPEND result "${char}")
        math(EXPR kept "${kept} - 1")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The value of a CSP hash source for an inline script or style.
function(csp_hash text out)
  string(SHA256 digest "${text}")
  hex_to_base64("${digest}" digest)
  set(${out} "'sha256-${digest}'" PARENT_SCOPE)
endfunction()

file(READ "${MODULE}" module HEX)
hex_to_base64("${module}" module)
file(READ "${SCRIPT}" script)
# Its comment lines are for the readers of the source, not of the page.
string(REGEX REPLACE "\n *//[^\n]*" "" script "${script}")
string(REPLACE "@MODULE@" "${module}" script "${script}")
file(READ "${STYLE}" style)
csp_hash("${script}" script_hash)
csp_hash("${style}" style_hash)

file(READ "${TEMPLATE}" page)
string(REPLACE "@SCRIPT_HASH@" "${script_hash}" page "${page}")
string(REPLACE "@STYLE_HASH@" "${style_hash}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
# The script and style last, so that nothing in them is taken for a
# placeholder of the template.
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE "${OUT}" "${page}")
