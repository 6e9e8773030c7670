# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Makes the page: TEMPLATE with STYLE, SCRIPT and the module MODULE inlined
# (the module as base64 inside the script), the Content-Security-Policy that
# allows exactly that script and style, and VERSION; written to OUT. With
# SITE, also the installable site in that folder, made from the same page:
# index.html (the page with the manifest's link and REGISTER, the script
# that registers the service worker WORKER), manifest.webmanifest, sw.js and
# _headers, the policies for static hosts that take such a file.
#   cmake -DTEMPLATE= -DSTYLE= -DSCRIPT= -DMODULE= -DVERSION= -DOUT=
#         [-DSITE= -DREGISTER= -DWORKER=] -P page.cmake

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

# Script lines made of a comment alone are for the readers of the source,
# not of the page, and so is the indentation (no string in the scripts
# spans lines). A newline put first and taken off again lets the comments
# of the first lines, the licence's, go too. Outside the strings
# (compact_code), so is the rest of the space that the scripts' meaning
# does not need.
function(read_script path out)
  file(READ "${path}" script)
  string(REGEX REPLACE "\n *//[^\n]*" "" script "\n${script}")
  string(REGEX REPLACE "\n +" "\n" script "${script}")
  string(SUBSTRING "${script}" 1 -1 script)
  set(compact "")
  while(script MATCHES "^([^'`]*)('[^'\n]*'|`[^`]*`)")
    string(LENGTH "${CMAKE_MATCH_0}" length)
    set(literal "${CMAKE_MATCH_2}")
    compact_code("${CMAKE_MATCH_1}" code)
    string(APPEND compact "${code}${literal}")
    string(SUBSTRING "${script}" ${length} -1 script)
  endwhile()
  if(script MATCHES "['`]")
    message(FATAL_ERROR "${path}: a quote that starts no string of one line "
                        "(or a template literal): page.cmake cannot tell its code")
  endif()
  compact_code("${script}" code)
  set(${out} "${compact}${code}" PARENT_SCOPE)
endfunction()

# CODE, a script's code between its strings, without the spaces beside its
# operators and brackets, and without the line ends after which, or before
# which, a statement cannot end: those that JavaScript never takes for a
# semicolon. A last semicolon before "}" goes too, and the brackets around
# an arrow function's one parameter. (A space between two "+" or two "-"
# would be needed: none of the scripts has one.)
function(compact_code code out)
  if(code MATCHES "\\+ +\\+|- +-")
    message(FATAL_ERROR "\"+ +\" or \"- -\" in a script: page.cmake would join them")
  endif()
  string(REGEX REPLACE " *([][=+*<>!&|?:,;{}()-]) *" "\\1" code "${code}")
  string(REGEX REPLACE "([[{(,;=>?:+&|])\n" "\\1" code "${code}")
  string(REGEX REPLACE "\n([])}.?:+&|])" "\\1" code "${code}")
  string(REPLACE ";}" "}" code "${code}")
  string(REGEX REPLACE "([^A-Za-z0-9_$])\\(([A-Za-z0-9_$]+)\\)=>" "\\1\\2=>" code "${code}")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

file(READ "${MODULE}" module HEX)
hex_to_base64("${module}" module)
read_script("${SCRIPT}" script)
string(REPLACE "@MODULE@" "${module}" script "${script}")
file(READ "${STYLE}" style)
# The same for the style's comments (none holds a "*"), its indentation, the
# space beside its braces, semicolons, commas and colons (no string in it
# holds one of them), and its blocks' last semicolons.
string(REGEX REPLACE "/\\*[^*]*\\*/\n?" "" style "${style}")
string(REGEX REPLACE "\n +" "\n" style "${style}")
string(REGEX REPLACE "[ \n]*([{};,])[ \n]*" "\\1" style "${style}")
string(REPLACE ": " ":" style "${style}")
string(REPLACE ";}" "}" style "${style}")
read_script("${REGISTER}" register)
csp_hash("${script}" script_hash)
csp_hash("${register}" register_hash)
csp_hash("${style}" style_hash)
# One policy for the page and the site: the site's script and its manifest
# and worker, from the site's own origin, are all it adds.
string(JOIN "; " policy "default-src 'none'"
       "script-src ${script_hash} ${register_hash} 'wasm-unsafe-eval'"
       "style-src ${style_hash}" "img-src data:" "manifest-src 'self'"
       "worker-src 'self'" "base-uri 'none'" "form-action 'none'")
set(version "${VERSION}")
set(icon "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'%3E%3Crect width='16' height='16' rx='3' fill='%23264b73'/%3E%3Cpath d='M4 8h8M8 4v8' stroke='%23fff' stroke-width='2'/%3E%3C/svg%3E")

# The page, with site_head and site_script in its head and after its script.
function(make_page site_head site_script out)
  file(READ "${TEMPLATE}" page)
  # The line ends and blank lines between two tags are for the source's
  # readers: between the page's elements no space is shown.
  string(REGEX REPLACE ">\n+<" "><" page "${page}")
  foreach(name POLICY ICON VERSION SITE_HEAD SITE_SCRIPT)
    string(TOLOWER ${name} variable)
    string(REPLACE "@${name}@" "${${variable}}" page "${page}")
  endforeach()
  # The script and style last, so that nothing in them is taken for a
  # placeholder of the template.
  string(REPLACE "@STYLE@" "${style}" page "${page}")
  string(REPLACE "@SCRIPT@" "${script}" page "${page}")
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

make_page("" "" page)
file(WRITE "${OUT}" "${page}")
if(NOT SITE)
  return()
endif()

make_page("<link rel=\"manifest\" href=\"manifest.webmanifest\">\n"
          "<script>${register}</script>\n" index)
file(WRITE "${SITE}/index.html" "${index}")
# Opens .CPG files from the system where the browser lets an installed site
# handle files; the icon, as the page's, a data: address.
file(WRITE "${SITE}/manifest.webmanifest" "{
  \"name\": \"セーブ書き換え cpg_tools ${VERSION}\",
  \"short_name\": \"セーブ書き換え\",
  \"lang\": \"ja\",
  \"id\": \"./\",
  \"start_url\": \"./\",
  \"scope\": \"./\",
  \"display\": \"standalone\",
  \"background_color\": \"#16181c\",
  \"theme_color\": \"#264b73\",
  \"icons\": [{ \"src\": \"${icon}\", \"sizes\": \"any\", \"type\": \"image/svg+xml\", \"purpose\": \"any\" }],
  \"file_handlers\": [{ \"action\": \"./\", \"accept\": { \"application/octet-stream\": [\".CPG\", \".cpg\"] } }]
}
")
file(READ "${SITE}/manifest.webmanifest" manifest)
string(SHA256 digest "${index}${manifest}")
string(SUBSTRING "${digest}" 0 16 digest)
read_script("${WORKER}" worker)
string(REPLACE "@DIGEST@" "${digest}" worker "${worker}")
file(WRITE "${SITE}/sw.js" "${worker}")
# The meta policy binds the page, not its worker: a host sends both.
file(WRITE "${SITE}/_headers" "/
  Content-Security-Policy: ${policy}
/index.html
  Content-Security-Policy: ${policy}
/sw.js
  Content-Security-Policy: default-src 'self'
")
