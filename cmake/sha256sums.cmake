# CPack post-build script: writes SHA256SUMS, in the format of sha256sum,
# into the folder the packages are put in, so that `sha256sum -c SHA256SUMS`
# there checks them. It runs before CPack copies the packages out of its
# staging folder, so only their names are taken from there.
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${package} sum)
  get_filename_component(name ${package} NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
message(STATUS "- checksums: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS generated.")
