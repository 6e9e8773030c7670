# A package's bill of materials, as an SPDX 2.3 JSON document. Run as
#
#   cmake -DFACTS=<build>/build-facts.txt -DCONTENTS=<folder> -DPACKAGE=<file>
#         -DLICENSE=<tree>/LICENSE -DOUT=... -P write_sbom.cmake
#
# with SOURCE_DATE_EPOCH set (the document's time). CONTENTS is the folder
# the package was packed from (it holds the package's one folder), PACKAGE
# the package itself. The document describes the package (its checksum),
# every file in it (SHA-1 and SHA-256) and, from the same link components as
# the notices, each Debian package whose files a tool's link took in: its
# exact version, its source package, its licence as an SPDX expression, and
# each linked file with its checksums, which the tool statically links. The
# same inputs give the same bytes.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release_facts.cmake)

# The licence of the code of a Debian source package, as an SPDX
# expression; the copyright files in the notices say it in full (the C
# library's and the mingw-w64 runtime's name other licences for some parts,
# which the expression's comment says).
function(licence_of source out_var comment_var)
  set(comment "")
  if(source STREQUAL "glibc")
    set(licence "LGPL-2.1-or-later")
    set(comment "Some parts are under other free licences, which the copyright file in THIRD-PARTY-NOTICES.txt names.")
  elseif(source MATCHES "^gcc-[0-9]+$" OR source STREQUAL "gcc-mingw-w64")
    set(licence "GPL-3.0-or-later WITH GCC-exception-3.1")
  elseif(source STREQUAL "mingw-w64")
    set(licence "ZPL-2.1")
    set(comment "The start-up files are in the public domain and some parts carry other permissive notices, which the copyright file in THIRD-PARTY-NOTICES.txt names.")
  else()
    set(licence "NOASSERTION")
  endif()
  set(${out_var} "${licence}" PARENT_SCOPE)
  set(${comment_var} "${comment}" PARENT_SCOPE)
endfunction()

# VALUE as a JSON string. The document is built of CMake lists, which a
# ";" would split.
function(json out_var value)
  if(value MATCHES ";")
    message(FATAL_ERROR "a text of the bill of materials holds a \";\": ${value}")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out_var} "\"${value}\"" PARENT_SCOPE)
endfunction()

# An SPDX identifier made from WORDS: letters, digits, "." and "-" only.
function(spdx_id out_var words)
  string(REGEX REPLACE "[^A-Za-z0-9.-]+" "-" id "${words}")
  set(${out_var} "SPDXRef-${id}" PARENT_SCOPE)
endfunction()

# "checksums" of FILE: SHA-1 (which SPDX requires) and SHA-256.
function(checksums out_var file)
  file(SHA1 "${file}" sha1)
  file(SHA256 "${file}" sha256)
  set(${out_var} "\"checksums\": [{\"algorithm\": \"SHA1\", \"checksumValue\": \"${sha1}\"}, {\"algorithm\": \"SHA256\", \"checksumValue\": \"${sha256}\"}]" PARENT_SCOPE)
  set(sha1 "${sha1}" PARENT_SCOPE)
endfunction()

cpg_read_facts("${FACTS}" build)
get_filename_component(CONTENTS "${CONTENTS}" ABSOLUTE)
get_filename_component(package_file "${PACKAGE}" NAME)
file(SHA256 "${PACKAGE}" package_sha256)
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
file(STRINGS "${LICENSE}" copyright REGEX "^Copyright " LIMIT_COUNT 1)

set(files "")
set(relationships "")
set(sha1s "")
set(package_id "SPDXRef-Package-cpg-tools")
list(APPEND relationships "{\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"${package_id}\"}")

# The files in the package, by their path in it.
file(GLOB_RECURSE contents LIST_DIRECTORIES false RELATIVE "${CONTENTS}" "${CONTENTS}/*")
list(SORT contents)
foreach(path IN LISTS contents)
  spdx_id(id "File-${path}")
  checksums(sums "${CONTENTS}/${path}")
  list(APPEND sha1s "${sha1}")
  json(name "./${path}")
  get_filename_component(file_name "${path}" NAME)
  if(file_name IN_LIST build_tools)
    set(types "\"BINARY\", \"APPLICATION\"")
    set(tool_id_${file_name} "${id}")
  else()
    set(types "\"DOCUMENTATION\", \"TEXT\"")
  endif()
  list(APPEND files "{\"SPDXID\": \"${id}\", \"fileName\": ${name}, \"fileTypes\": [${types}], ${sums}, \"licenseConcluded\": \"NOASSERTION\", \"copyrightText\": \"NOASSERTION\"}")
  list(APPEND relationships "{\"spdxElementId\": \"${package_id}\", \"relationshipType\": \"CONTAINS\", \"relatedSpdxElement\": \"${id}\"}")
endforeach()
# The verification code of the package's files: the SHA-1 of their sorted
# SHA-1s, one after another.
list(SORT sha1s)
list(JOIN sha1s "" sha1s)
string(SHA1 verification "${sha1s}")

json(copyright_text "${copyright}")
json(package_file_text "${package_file}")
set(packages "{\"SPDXID\": \"${package_id}\", \"name\": \"cpg_tools\", \"versionInfo\": \"${build_version}\", \"packageFileName\": ${package_file_text}, \"downloadLocation\": \"NOASSERTION\", \"filesAnalyzed\": true, \"packageVerificationCode\": {\"packageVerificationCodeValue\": \"${verification}\"}, \"checksums\": [{\"algorithm\": \"SHA256\", \"checksumValue\": \"${package_sha256}\"}], \"licenseConcluded\": \"NOASSERTION\", \"licenseDeclared\": \"MIT\", \"copyrightText\": ${copyright_text}, \"primaryPackagePurpose\": \"APPLICATION\"}")

# The Debian packages whose files the tools link, and those files.
cpg_read_components(build rows)
set(components "")
set(linked "")
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" row "${row}")
  list(GET row 0 tool)
  list(GET row 1 file)
  list(GET row 2 package)
  list(GET row 3 version)
  list(GET row 4 source)
  list(GET row 5 source_version)
  spdx_id(component_id "Package-${package}-${version}")
  spdx_id(file_id "Linked-${file}")
  if(NOT component_id IN_LIST components)
    list(APPEND components "${component_id}")
    licence_of("${source}" licence comment)
    string(REGEX REPLACE ":.*" "" name "${package}")
    set(architecture "")
    if(package MATCHES ":(.+)$")
      set(architecture "?arch=${CMAKE_MATCH_1}")
    endif()
    string(REPLACE "+" "%2B" purl_version "${version}")
    string(REPLACE ":" "%3A" purl_version "${purl_version}")
    json(source_info "built from the Debian source package ${source} ${source_version}")
    set(entry "{\"SPDXID\": \"${component_id}\", \"name\": \"${name}\", \"versionInfo\": \"${version}\", \"supplier\": \"Organization: Debian\", \"downloadLocation\": \"NOASSERTION\", \"filesAnalyzed\": false, \"sourceInfo\": ${source_info}, \"licenseConcluded\": \"NOASSERTION\", \"licenseDeclared\": \"${licence}\"")
    if(comment)
      json(comment "${comment}")
      string(APPEND entry ", \"licenseComments\": ${comment}")
    endif()
    string(APPEND entry ", \"copyrightText\": \"NOASSERTION\", \"externalRefs\": [{\"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\", \"referenceLocator\": \"pkg:deb/debian/${name}@${purl_version}${architecture}\"}], \"primaryPackagePurpose\": \"LIBRARY\"}")
    list(APPEND packages "${entry}")
  endif()
  if(NOT file_id IN_LIST linked)
    list(APPEND linked "${file_id}")
    checksums(sums "${file}")
    json(name "${file}")
    set(type BINARY)
    if(file MATCHES "\\.a$")
      set(type ARCHIVE)
    endif()
    list(APPEND files "{\"SPDXID\": \"${file_id}\", \"fileName\": ${name}, \"fileTypes\": [\"${type}\"], ${sums}, \"licenseConcluded\": \"NOASSERTION\", \"copyrightText\": \"NOASSERTION\", \"comment\": \"linked from this machine's Debian package ${package}\"}")
    list(APPEND relationships "{\"spdxElementId\": \"${component_id}\", \"relationshipType\": \"CONTAINS\", \"relatedSpdxElement\": \"${file_id}\"}")
  endif()
  get_filename_component(tool_file "${tool}" NAME)
  foreach(candidate IN LISTS build_tools)
    get_filename_component(stem "${candidate}" NAME_WE)
    if(stem STREQUAL tool_file)
      list(APPEND relationships "{\"spdxElementId\": \"${tool_id_${candidate}}\", \"relationshipType\": \"STATIC_LINK\", \"relatedSpdxElement\": \"${file_id}\"}")
    endif()
  endforeach()
endforeach()

list(JOIN packages ",\n    " packages)
list(JOIN files ",\n    " files)
list(JOIN relationships ",\n    " relationships)
json(document_name "${build_package}")
file(WRITE "${OUT}" "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": ${document_name},
  \"documentNamespace\": \"https://spdx.org/spdxdocs/${build_package}-${package_sha256}\",
  \"creationInfo\": {\"created\": \"${created}\", \"creators\": [\"Tool: cpg_tools-release-${build_version}\"]},
  \"packages\": [
    ${packages}
  ],
  \"files\": [
    ${files}
  ],
  \"relationships\": [
    ${relationships}
  ]
}
")
