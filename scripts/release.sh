#!/usr/bin/env bash
# Builds a release into dist/: every package, the source archive of the
# commit, the corresponding source of the GPL and LGPL code inside the
# tools, a build record, and one SHA256SUMS that lists them all. Two runs on
# the same commit, in any folders, give the same dist/ byte for byte.
#
#   scripts/release.sh [--allow-dirty] [--preset NAME]...
#
# It works on the tree it is in (symlinks to it resolved), whatever the
# working folder: a git work tree of this project, or an unpacked source
# archive of it (which builds the same packages, without git). In a work
# tree it refuses uncommitted changes, whose packages would not be the
# commit's; --allow-dirty builds them anyway. --preset builds only the named
# presets' packages (a partial release, for trying the script).
#
# The caller's environment does not reach the builds: CC, CXX, CFLAGS,
# CXXFLAGS, LDFLAGS and the like are ignored (the script says which were
# set), the programs are Debian's (PATH is /usr/sbin:/usr/bin:/sbin:/bin),
# and only SOURCE_DATE_EPOCH is taken from the caller, as the time of every
# file in the packages (by default the commit's time).
#
# Everything is made in build/release/ and dist/ is replaced only once the
# whole release is complete: a failed or interrupted run leaves the previous
# dist/ as it was. The builds run no tests: CI tests every preset on the
# same commit, and the packages made here hold tools with the same bytes as
# the ones tested.
set -euo pipefail

# Again with a clean environment (exec keeps the process id, which marks the
# second start).
if [[ ${CPG_RELEASE_PID:-} != "$$" ]]; then
  ignored=()
  for name in CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDLIBS RCFLAGS \
    CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX \
    COMPILER_PATH CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_TOOLCHAIN_FILE \
    CMAKE_PREFIX_PATH MAKEFLAGS GZIP ZIPOPT TAR_OPTIONS; do
    [[ -v $name ]] && ignored+=("$name")
  done
  if ((${#ignored[@]})); then
    echo "note: the release ignores ${ignored[*]} of the environment" >&2
  fi
  exec env -i CPG_RELEASE_PID=$$ PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LC_ALL=C TZ=UTC GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null \
    ${SOURCE_DATE_EPOCH:+SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH"} \
    /bin/bash "$0" "$@"
fi
unset CPG_RELEASE_PID

usage() {
  echo "usage: $0 [--allow-dirty] [--preset NAME]..." >&2
  exit 2
}
fail() {
  printf 'release: %s\n' "$@" >&2
  exit 1
}

# The presets whose packages make the release, one a line.
all_presets=(
  default
  aarch64
  windows
  windows32
)
presets=()
allow_dirty=
while (($#)); do
  case $1 in
  --allow-dirty) allow_dirty=1 ;;
  --preset)
    (($# >= 2)) || usage
    [[ " ${all_presets[*]} " == *" $2 "* ]] || fail "no preset $2 in a release: ${all_presets[*]}"
    presets+=("$2")
    shift
    ;;
  *) usage ;;
  esac
  shift
done
((${#presets[@]})) || presets=("${all_presets[@]}")

# The tree: the folder above this script's, after every symlink. It must be
# this project's, before anything is deleted.
tree=$(dirname -- "$(dirname -- "$(realpath -e -- "$0")")")
cd -- "$tree"
version=$(sed -n 's/^project(cpg_tools VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt 2>/dev/null || true)
[[ -n $version ]] || fail "$tree is not a tree of cpg_tools (no project(cpg_tools ...) in its CMakeLists.txt)"
# An archive made by `git archive` has the commit and its time in this file;
# in a work tree it holds the placeholder.
stamp=$(cat .source-commit 2>/dev/null || true)
if [[ $stamp =~ ^([0-9a-f]{40})\ ([0-9]+)$ ]]; then
  from=archive
  commit=${BASH_REMATCH[1]}
  : "${SOURCE_DATE_EPOCH:=${BASH_REMATCH[2]}}"
elif [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$tree" ]]; then
  from=git
else
  fail "$tree is neither a git work tree of cpg_tools nor an unpacked source archive of it"
fi

# Every program the presets need, before anything starts.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$1 (Debian package $2)"); }
need_package() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *" installed" ]] ||
    missing+=("Debian package $1 ($2)")
}
for program in cmake:cmake ninja:ninja-build tar:tar gzip:gzip zip:zip \
  sha256sum:coreutils dpkg-query:dpkg; do
  need "${program%%:*}" "${program#*:}"
done
[[ $from == git ]] && need git git
gcc_versions=()
for preset in "${presets[@]}"; do
  case $preset in
  default) compiler=g++ package=g++ ;;
  aarch64) compiler=aarch64-linux-gnu-g++ package=g++-aarch64-linux-gnu ;;
  windows) compiler=x86_64-w64-mingw32-g++ package=g++-mingw-w64-x86-64 ;;
  windows32) compiler=i686-w64-mingw32-g++ package=g++-mingw-w64-i686 ;;
  esac
  need "$compiler" "$package"
  command -v "$compiler" >/dev/null || continue
  major=$("$compiler" -dumpversion)
  major=${major%%[!0-9]*}
  gcc_versions+=("$major")
  case $preset in
  aarch64)
    need qemu-aarch64-static qemu-user-static
    need_package "libstdc++-$major-dev:arm64" "the arm64 libraries; first: dpkg --add-architecture arm64 && apt-get update"
    ;;
  windows) need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64 ;;
  windows32) need i686-w64-mingw32-windres binutils-mingw-w64-i686 ;;
  esac
done
# The sources of the C library and of GCC's runtime, which the tools link.
if [[ " ${presets[*]} " == *" default "* || " ${presets[*]} " == *" aarch64 "* ]]; then
  need_package glibc-source "the source of the C library in the Linux tools"
fi
for major in $(printf '%s\n' "${gcc_versions[@]}" | sort -u); do
  need_package "gcc-$major-source" "the source of GCC's runtime in the tools"
done
if ((${#missing[@]})); then
  fail "missing:" "${missing[@]/#/  }"
fi

if [[ $from == git ]]; then
  if [[ -n $(git status --porcelain) ]]; then
    if [[ -z $allow_dirty ]]; then
      git status --short >&2
      fail "the work tree has uncommitted changes (--allow-dirty builds it anyway)"
    fi
    echo "warning: building uncommitted changes; the source archive holds the commit" >&2
  fi
  commit=$(git rev-parse HEAD)
  : "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
fi
export SOURCE_DATE_EPOCH

# Runs a step with its output kept, and shows that output if it fails.
work=build/release
step() {
  local what=$1 log=$work/step.log
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$what failed (its output is above)"
  fi
}

# The release's own build folder only; dist/ stays as it is until the end.
rm -rf -- "$work"
mkdir -p -- "$work/dist"
stage=$(realpath -- "$work/dist")
trap 'rm -rf -- "$stage"' EXIT
stopped() {
  echo "release: stopped; dist/ is as it was" >&2
  exit "$1"
}
trap 'stopped 130' INT
trap 'stopped 143' TERM HUP

# Packs folder $1/$2 as $2.tar.gz or $2.zip ($3) into the stage: entries
# sorted by name, the commit's time on each, owner and group 0 and modes 755
# or 644 only; the zip without folder entries (-D) and without owner, group
# or extra time fields (-X).
pack() {
  local in=$1 name=$2 kind=$3
  find "$in/$name" -type d -exec chmod 755 {} +
  find "$in/$name" -type f -perm /111 -exec chmod 755 {} +
  find "$in/$name" -type f ! -perm /111 -exec chmod 644 {} +
  find "$in/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  case $kind in
  TGZ)
    (cd "$in" && tar --create --format=gnu --sort=name --owner=0 --group=0 \
      --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -- "$name") |
      gzip -9 --no-name >"$stage/$name.tar.gz"
    ;;
  ZIP)
    (cd "$in" && find "$name" -type f | sort | zip -q -X -D -9 -@ "$stage/$name.zip")
    ;;
  *) fail "no way to pack $kind" ;;
  esac
}

# A setting of the CPack configuration of build $build.
setting() { sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$build/CPackConfig.cmake"; }

# Each preset's build, and its package made from its installed files as
# CPack would make it (same folder, name and stripping).
components=()
for preset in "${presets[@]}"; do
  build=$work/$preset
  echo "building $preset" >&2
  step "configuring $preset" cmake --preset "$preset" -B "$build" \
    -DBUILD_TESTING=OFF --no-warn-unused-cli
  step "building $preset" cmake --build "$build"
  name=$(setting CPACK_PACKAGE_FILE_NAME)
  kind=$(setting CPACK_GENERATOR)
  strip=()
  [[ $(setting CPACK_STRIP_FILES) == ON ]] && strip=(--strip)
  step "installing $preset" cmake --install "$build" --prefix "$build/package/$name" "${strip[@]}"
  pack "$build/package" "$name" "$kind"
  while IFS= read -r line; do components+=("$name"$'\t'"$line"); done <"$build/link-components.txt"
done

if [[ $from == git ]]; then
  archive=cpg_tools-$version-source.tar.gz
  step "making $archive" bash -c 'git -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 \
    archive --format=tar --prefix="cpg_tools-$1/" HEAD | gzip -9 --no-name >"$2"' \
    - "$version" "$stage/$archive"
fi

# The corresponding sources, as Debian's source packages installed them,
# each at the very version the tools link (columns: package, tool, file,
# binary package, version, source, source version, source archive).
sources=$(printf '%s\n' "${components[@]}" | cut -f8 | grep -v '^-$' | sort -u || true)
while read -r package wanted; do
  [[ -n $package ]] || continue
  installed=$(dpkg-query -W -f='${Version}' "$package")
  [[ $installed == "$wanted" ]] ||
    fail "the tools link code of $package $wanted, but $package $installed is installed: apt-get install $package=$wanted"
  dpkg-query -L "$package" | sed -n 's|^/\(..\+\)|\1|p' | sort |
    tar --create --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner \
      --mode=u=rwX,go=rX --mtime="@$SOURCE_DATE_EPOCH" -C / --files-from=- \
      >"$stage/${package}_$wanted.tar"
done <<<"$sources"

# The packages that hold a file, as dpkg names them: by its real path, or by
# the path beside it across the /usr merge (dpkg knows /bin/tar, not
# /usr/bin/tar).
owner_of() {
  local path
  for path in "$1" "${1#/usr}" "/usr$1"; do
    dpkg-query -S "$path" 2>/dev/null | sed -n "s|: ${path//./\\.}\$||p" | grep . && return
  done
  return 1
}

# The build record: what made these files, and from what.
record=$stage/cpg_tools-$version-buildinfo.txt
{
  echo "Source: cpg_tools"
  echo "Version: $version"
  echo "Commit: $commit"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Debian-Release: $(cat /etc/debian_version) ($(. /etc/os-release && echo "$VERSION_CODENAME"))"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Presets: ${presets[*]}"
  echo "Sources:"
  printf '%s\n' "${components[@]}" | awk -F'\t' '$8 != "-" {
      split($8, s, " "); key = s[1] "_" s[2] ".tar: " $6 " " $7 " in"
      if (index(into[key] " ", " " $1 " ") == 0) into[key] = into[key] " " $1
    } END { for (k in into) print " " k into[k] }' | sort
  echo "Installed-Build-Depends:"
  # The packages of every file that went in: the compilers and their
  # programs, binutils, the headers each object was compiled from, the
  # libraries linked, and the programs that built and packed it all.
  for preset in "${presets[@]}"; do
    build=$work/$preset
    cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    for compiler in $(sed -n 's/^set(CMAKE_\(CXX\|RC\)_COMPILER "\(.*\)")$/\2/p' \
      "$build"/CMakeFiles/*/CMake*Compiler.cmake); do
      command -v "$compiler"
    done
    sed -n 's/^CMAKE_\(AR\|RANLIB\|LINKER\|STRIP\):[A-Z]*=//p' "$build/CMakeCache.txt"
    for program in cc1plus collect2 ld as lto-wrapper; do
      "$cxx" -print-prog-name="$program"
    done
    ninja -C "$build" -t deps | sed -n 's/^    \(\/.*\)/\1/p'
  done >"$work/inputs.txt"
  programs=(cmake ninja tar gzip zip)
  [[ $from == git ]] && programs+=(git)
  for program in "${programs[@]}"; do command -v "$program"; done >>"$work/inputs.txt"
  printf '%s\n' "${components[@]}" | cut -f4 >"$work/packages.txt"
  # One dpkg-query for all (each call reads dpkg's whole file list), then
  # one a file for the few it did not find.
  grep '^/' "$work/inputs.txt" | xargs -r -d '\n' realpath -e -- | grep -vF -- "$tree/" |
    sort -u >"$work/real.txt"
  { xargs -r -d '\n' dpkg-query -S <"$work/real.txt" 2>/dev/null || true; } |
    sed -n 's|^\([^ /][^/]*\): \(/.*\)$|\1\t\2|p' >"$work/owners.txt"
  cut -f1 "$work/owners.txt" >>"$work/packages.txt"
  unowned=()
  while read -r path; do
    owner=$(owner_of "$path") || { unowned+=("$path"); continue; }
    echo "$owner" >>"$work/packages.txt"
  done < <(cut -f2 "$work/owners.txt" | sort -u | comm -23 "$work/real.txt" -)
  tr ',' '\n' <"$work/packages.txt" | sed 's/^ *//' | sort -u |
    xargs -d '\n' dpkg-query -W -f=' ${binary:Package} (= ${Version})\n' | sort -u
  if ((${#unowned[@]})); then
    echo "Not-From-Packages:"
    printf ' %s\n' "${unowned[@]}"
  fi
} >"$record"

(cd "$stage" && sha256sum -- * >SHA256SUMS)

# The release is complete: it takes the place of dist/, which no signal
# interrupts.
trap '' INT TERM HUP
if [[ -e dist || -L dist ]]; then
  mv -T dist "$work/dist.old"
fi
mv -T "$stage" dist
rm -rf -- "$work/dist.old"
trap - INT TERM HUP
echo "release in dist/ (commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
cat dist/SHA256SUMS
