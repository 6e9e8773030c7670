#!/usr/bin/env bash
# Builds a release into dist/: every package with its bill of materials
# (SPDX), the source archive of the commit, the corresponding source of the
# GPL and LGPL code inside the tools, a build record, and one SHA256SUMS
# that lists them all. Two runs on the same commit, in any folders, give the
# same dist/ byte for byte.
#
#   scripts/release.sh [--allow-dirty] [--preset NAME]...
#                      [--rebuild RECORD [--allow-other-versions]]
#                      [--sign KEY] [--sign-exe CERTIFICATE KEY [--timestamp URL]]
#
# It works on the tree it is in (symlinks to it resolved), whatever the
# working folder: a git work tree of this project, or an unpacked source
# archive of it (which builds the same packages, without git). In a work
# tree it refuses uncommitted changes, whose packages would not be the
# commit's, and a tag v<version> that names another commit: that version
# was released from there. --allow-dirty builds anyway, a trial release not
# to be published (CI's, on commits after a release that still carry its
# version). The release's presets are the package presets of
# CMakePresets.json; --preset builds only the named ones (a partial
# release, for trying the script).
#
# --rebuild RECORD builds again what a build record describes: its commit
# (which the tree must be), its time and its presets, into rebuilt/ (never
# dist/, so the record may lie there). It first compares
# every package version in the record with what is installed, names each
# that differs and the suites that have the recorded one, and refuses
# unless --allow-other-versions is given.
#
# --sign KEY signs SHA256SUMS with gpg (SHA256SUMS.asc, a detached
# signature by KEY, from GNUPGHOME or ~/.gnupg). --sign-exe signs every .exe
# before it is packed (Authenticode, osslsigncode) with the certificate and
# key files given (PEM or DER), time-stamped by URL only when one is given.
# Without them the release holds no signature and is the same bytes.
#
# The caller's environment does not reach the builds: CC, CXX, CFLAGS,
# CXXFLAGS, LDFLAGS and the like are ignored (the script says which were
# set), the programs are Debian's (PATH is /usr/sbin:/usr/bin:/sbin:/bin),
# and only SOURCE_DATE_EPOCH is taken from the caller, as the time of every
# file in the packages (by default the commit's time), and GNUPGHOME.
#
# One run at a time in a tree: a run holds dist.lock, and another says so
# and touches nothing. The release is made in dist.new beside dist/ (on its
# file system, wherever build/ is), checked, and then takes dist/'s place
# by renames only: the previous release is parked in dist.old for the
# moment of the swap, so a failed or interrupted run leaves the previous
# dist/ or the new one, whole. A run that finds dist.old puts it back when
# there is no dist/, removes it only when dist/ is a complete release, and
# otherwise stops. The builds run no tests: CI tests every preset on the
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
    GNUPGHOME="${GNUPGHOME:-${HOME:-~}/.gnupg}" \
    /bin/bash "$0" "$@"
fi
unset CPG_RELEASE_PID
# Messages go to fd 3, the caller's standard error, also from a trap that
# runs while a step's output goes to its log.
exec 3>&2

usage() {
  echo "usage: $0 [--allow-dirty] [--preset NAME]... [--rebuild RECORD [--allow-other-versions]]" \
    "[--sign KEY] [--sign-exe CERTIFICATE KEY [--timestamp URL]]" >&3
  exit 2
}
fail() {
  printf 'release: %s\n' "$@" >&3
  exit 1
}

presets=()
allow_dirty='' dirty='' record='' allow_other_versions='' sign_key='' exe_certificate='' exe_key='' timestamp=''
while (($#)); do
  case $1 in
  --allow-dirty) allow_dirty=1 ;;
  --allow-other-versions) allow_other_versions=1 ;;
  --preset | --rebuild | --sign | --timestamp)
    (($# >= 2)) || usage
    case $1 in
    --preset) presets+=("$2") ;;
    --rebuild) record=$(realpath -e -- "$2") || fail "no build record $2" ;;
    --sign) sign_key=$2 ;;
    --timestamp) timestamp=$2 ;;
    esac
    shift
    ;;
  --sign-exe)
    (($# >= 3)) || usage
    exe_certificate=$(realpath -e -- "$2") || fail "no certificate $2"
    exe_key=$(realpath -e -- "$3") || fail "no key $3"
    shift 2
    ;;
  *) usage ;;
  esac
  shift
done
[[ -z $timestamp || -n $exe_certificate ]] || fail "--timestamp goes with --sign-exe"
[[ -z $allow_other_versions || -n $record ]] || fail "--allow-other-versions goes with --rebuild"
[[ -z ${SOURCE_DATE_EPOCH+set} || $SOURCE_DATE_EPOCH =~ ^[0-9]{1,11}$ ]] ||
  fail "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\": it must be a time in seconds since 1970 (digits only), or unset for the commit's time"

# The tree: the folder above this script's, after every symlink. It must be
# this project's, before anything is touched.
tree=$(dirname -- "$(dirname -- "$(realpath -e -- "$0")")")
cd -- "$tree"
grep -qs '^project(cpg_tools ' CMakeLists.txt ||
  fail "$tree is not a tree of cpg_tools (no project(cpg_tools ...) in its CMakeLists.txt)"
# An archive made by `git archive` has the commit and its time in this file;
# in a work tree it holds the placeholder.
stamp=$(cat .source-commit 2>/dev/null || true)
if [[ $stamp =~ ^([0-9a-f]{40})\ ([0-9]+)$ ]]; then
  from=archive
  commit=${BASH_REMATCH[1]}
  commit_time=${BASH_REMATCH[2]}
elif [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$tree" ]]; then
  from=git
else
  fail "$tree is neither a git work tree of cpg_tools nor an unpacked source archive of it"
fi

# One run at a time: the lock is the first thing this run takes, and it is
# held until the run ends.
exec 9>>dist.lock || fail "cannot open $tree/dist.lock"
flock --nonblock 9 || fail "another release is running in $tree (it holds dist.lock); this run changed nothing"

# What the run makes goes into dist/; a rebuild's into rebuilt/, so that it
# never moves, replaces or removes a published release it checks. A record
# in a folder the run replaces or removes is refused: its files would go.
out=dist
if [[ -n $record ]]; then
  out=rebuilt
  for place in "$out" "$out.new" "$out.old" build/release; do
    if [[ -e $place ]] && [[ $record/ == "$(realpath -e -- "$place")"/* ]]; then
      fail "the build record lies in $place, which a rebuild replaces: copy it and the files published with it to another folder first; this run changed nothing"
    fi
  done
fi

if [[ -L $out ]]; then
  fail "$out is a symlink (to $(readlink -- "$out")): the release replaces $out/ by a rename, so it must be a folder here; move it away"
elif [[ -e $out && ! -d $out ]]; then
  fail "$out is not a folder: move it away"
elif [[ -d $out ]] && mountpoint -q -- "$out"; then
  fail "$out is a mount point: the release replaces $out/ by a rename, which a mount point refuses; release into a folder of the tree's own file system"
elif [[ -d $out && $(lsattr -d -- "$out" 2>/dev/null | cut -d' ' -f1) == *[ia]* ]]; then
  fail "$out is immutable or append-only (lsattr): the release could not rename it; clear that attribute (chattr -i -a $out) first"
fi

# Whether folder $1 is a complete release: its SHA256SUMS checks and lists
# exactly its files (but a signature of it).
complete() {
  [[ -d $1 && ! -L $1 && -f $1/SHA256SUMS ]] &&
    (cd -- "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) &&
    [[ $(cd -- "$1" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | sort) == \
      "$(cut -c67- "$1/SHA256SUMS" | sort)" ]]
}

# A release parked by a swap that did not finish.
if [[ -e $out.old || -L $out.old ]]; then
  if [[ ! -e $out ]]; then
    mv -T "$out.old" "$out" 2>/dev/null || fail "$out.old holds the previous release and could not be put back as $out/"
    echo "note: $out.old, the previous release parked by a swap that did not finish, is $out/ again" >&2
  elif complete "$out"; then
    rm -rf -- "$out.old" || fail "$out.old (a previous release; $out/ is complete) could not be removed"
  else
    fail "$out/ is not a complete release, and $out.old holds the previous one, parked by a swap that did not finish: see which to keep, and remove the other"
  fi
fi

# What the release builds: the package presets, or those named (CMake
# reads them).
command -v cmake >/dev/null || fail "missing Debian package: cmake"
mapfile -t all_presets < <(scripts/presets.sh package 2>/dev/null)
((${#all_presets[@]})) || fail "CMakePresets.json names no package preset"
if [[ -n $record ]]; then
  # The record names the commit, its time and the presets; this machine must
  # have the packages it lists, at their versions.
  field() { sed -n "s/^$1: //p" "$record"; }
  recorded=$(field Commit)
  [[ $recorded =~ ^[0-9a-f]{40}$ ]] || fail "$record is not a build record (no Commit)"
  ((${#presets[@]} == 0)) || fail "--rebuild builds the record's presets; --preset goes without it"
  read -ra presets <<<"$(field Presets)"
  # The checksums published with the record, if they are beside it.
  published=$(cat -- "$(dirname -- "$record")/SHA256SUMS" 2>/dev/null || true)
  recorded_time=$(field Source-Date-Epoch)
  [[ -z ${SOURCE_DATE_EPOCH:-} || $SOURCE_DATE_EPOCH == "$recorded_time" ]] ||
    fail "SOURCE_DATE_EPOCH is $SOURCE_DATE_EPOCH, the record's is $recorded_time"
  SOURCE_DATE_EPOCH=$recorded_time
fi
((${#presets[@]})) || presets=("${all_presets[@]}")
for preset in "${presets[@]}"; do
  [[ " ${all_presets[*]} " == *" $preset "* ]] || fail "no preset $preset in a release: ${all_presets[*]}"
done

# Every Debian package the presets need (scripts/packages.txt), before
# anything starts.
purposes=(release "${presets[@]}")
[[ -n $sign_key$exe_certificate ]] && purposes+=(sign)
missing=$(scripts/packages.sh --missing "${purposes[@]}") || fail "scripts/packages.sh failed"
if [[ -n $missing ]]; then
  fail "missing Debian packages: $(paste -sd ' ' <<<"$missing")" "install them with: scripts/packages.sh --install ${purposes[*]}"
fi
if [[ -n $record ]]; then
  # From an archive git makes nothing, so its version does not count.
  unused=()
  [[ $from == archive ]] && unused=(-DUNUSED=git)
  compared=$(cmake -DRECORD="$record" "${unused[@]}" -P cmake/build_record.cmake 2>&1) ||
    fail "the build record could not be read:" "$compared"
  if [[ $compared != "same versions" ]]; then
    if [[ -z $allow_other_versions ]]; then
      fail "this machine does not have the record's package versions; a rebuild with them gives other bytes:" "$compared" \
        "install the recorded versions (apt-get install PACKAGE=VERSION, with the suite enabled), or go on anyway with --allow-other-versions"
    fi
    printf 'warning: rebuilding with other package versions than the record'"'"'s; the bytes may differ:\n%s\n' "$compared" >&2
  fi
fi

# The keys, before any build: gpg signs here as it will sign SHA256SUMS,
# with no terminal to ask for a passphrase.
if [[ -n $sign_key ]]; then
  gpg --batch --list-secret-keys -- "$sign_key" >/dev/null 2>&1 ||
    fail "gpg has no secret key $sign_key in $GNUPGHOME"
  error=$(echo trial | gpg --batch --yes --pinentry-mode error --local-user "$sign_key" --armor --detach-sign 2>&1 >/dev/null) ||
    fail "gpg cannot sign with $sign_key without a terminal: its passphrase is not in gpg-agent (sign anything with the key once in the same GNUPGHOME first, or use a key without a passphrase): $error"
fi

if [[ $from == git ]]; then
  commit=$(git rev-parse HEAD)
  commit_time=$(git log -1 --format=%ct)
  if [[ -n $(git status --porcelain) ]]; then
    dirty=1
    if [[ -z $allow_dirty ]]; then
      git status --short >&2
      fail "the work tree has uncommitted changes (--allow-dirty builds it anyway)"
    fi
    echo "warning: building uncommitted changes; the source archive holds the commit" >&2
  fi
fi
[[ -z $record || $recorded == "$commit" ]] ||
  fail "the record is of commit $recorded, and this tree is of $commit: check that commit out, or unpack its source archive"
: "${SOURCE_DATE_EPOCH:=$commit_time}"
export SOURCE_DATE_EPOCH

# Runs a step with its output kept, and shows that output if it fails.
# Within the step set -e does not apply (it runs as an if's condition), so
# a function run as a step returns its own failures.
work=build/release
step() {
  local what=$1 log=$work/step.log
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$what failed (its output is above); $out/ is as it was"
  fi
}

# The release's own build folder, and the stage beside its folder.
rm -rf -- "$work" "$out.new" || fail "the last run's build/release or $out.new could not be removed"
mkdir -p -- "$work" || fail "cannot make $tree/$work"
mkdir -- "$out.new" || fail "cannot make $tree/$out.new"
stage=$tree/$out.new
trap '[[ -z $stage ]] || rm -rf -- "$stage"' EXIT
stopped() {
  echo "release: stopped; $out/ is as it was" >&3
  exit "$1"
}
trap 'stopped 130' INT
trap 'stopped 143' TERM HUP

# A fact of the build whose folder is $1 (cmake/build_facts.cmake).
fact() { sed -n "s/^$2: //p" "$1/build-facts.txt"; }

# Packs folder $1/$2 as $2.tar.gz or $2.zip ($3) into the stage, whose path
# it puts in $packed, and the folder that holds what the package holds in
# $packed_from: entries
# sorted by name, the commit's time on each, owner and group 0 and modes 755
# or 644 only; the zip without folder entries (-D) and without owner, group
# or extra time fields (-X). The web page (HTML) is the folder's one file,
# $2.html, as it is.
pack() {
  local in=$1 name=$2 kind=$3
  find "$in/$name" -type d -exec chmod 755 {} + &&
    find "$in/$name" -type f -perm /111 -exec chmod 755 {} + &&
    find "$in/$name" -type f ! -perm /111 -exec chmod 644 {} + &&
    find "$in/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} + || return 1
  case $kind in
  TGZ)
    packed=$stage/$name.tar.gz
    packed_from=$in
    (cd "$in" && tar --create --format=gnu --sort=name --owner=0 --group=0 \
      --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -- "$name") |
      gzip -9 --no-name >"$packed"
    ;;
  ZIP)
    packed=$stage/$name.zip
    packed_from=$in
    (cd "$in" && find "$name" -type f | sort | zip -q -X -D -9 -@ "$packed")
    ;;
  HTML)
    packed=$stage/$name.html
    packed_from=$in/$name
    cp -- "$in/$name/$name.html" "$packed"
    ;;
  *) echo "no way to pack $kind" && return 1 ;;
  esac
}

# Signs each .exe of folder $1 in place.
sign_exe() {
  local exe
  while IFS= read -r -d '' exe; do
    osslsigncode sign -certs "$exe_certificate" -key "$exe_key" -h sha256 \
      -time "$SOURCE_DATE_EPOCH" ${timestamp:+-t "$timestamp"} \
      -in "$exe" -out "$exe.signed" || return 1
    mv -- "$exe.signed" "$exe" || return 1
  done < <(find "$1" -type f -name '*.exe' -print0)
}

# Every preset configured first: its facts name the version, which a tag
# must not give to another commit.
facts=()
version=
for preset in "${presets[@]}"; do
  build=$work/$preset
  step "configuring $preset" cmake --preset "$preset" -B "$build" \
    -DBUILD_TESTING=OFF --no-warn-unused-cli
  facts+=("$tree/$build/build-facts.txt")
  [[ -z $version || $version == "$(fact "$build" version)" ]] || fail "the presets build different versions"
  version=$(fact "$build" version)
done
if [[ $from == git && -z $allow_dirty ]]; then
  tagged=$(git rev-parse -q --verify "refs/tags/v$version^{commit}" || true)
  [[ -z $tagged || $tagged == "$commit" ]] ||
    fail "the tag v$version names commit $tagged, not this one ($commit): version $version is released from that commit; raise the version, or release the tag's commit"
fi

# Each preset's build, and its package made from its installed files as
# CPack would make it (same folder, name and stripping), with its bill of
# materials. What a preset delivers is what its facts say.
for preset in "${presets[@]}"; do
  build=$work/$preset
  echo "building $preset" >&2
  step "building $preset" cmake --build "$build"
  name=$(fact "$build" package)
  strip=()
  [[ $(fact "$build" strip) == ON ]] && strip=(--strip)
  contents=$build/package
  step "installing $preset" cmake --install "$build" --prefix "$contents/$name" "${strip[@]}"
  if [[ -n $exe_certificate ]]; then
    step "signing the .exe files of $preset" sign_exe "$contents/$name"
  fi
  step "packing $name" pack "$contents" "$name" "$(fact "$build" package-kind)"
  step "writing the bill of materials of $name" cmake -DFACTS="$build/build-facts.txt" \
    -DCONTENTS="$packed_from" -DPACKAGE="$packed" -DLICENSE="$tree/LICENSE" \
    -DOUT="$stage/$name.spdx.json" -P cmake/write_sbom.cmake
done

# CMake lists: the words joined by ";".
cmake_list() {
  local IFS=';'
  echo "$*"
}
programs=()
for program in cmake ninja tar gzip zip; do programs+=("$(command -v "$program")"); done
git_tree=()
if [[ $from == git ]]; then
  programs+=("$(command -v git)")
  git_tree=(-DGIT_TREE="$tree")
fi
step "packing the sources" cmake -DFACTS="$(cmake_list "${facts[@]}")" -DSTAGE="$stage" \
  "${git_tree[@]}" -P cmake/release_sources.cmake
# A trial release (--allow-dirty) says so in its record.
trial=()
if [[ -n $dirty ]]; then
  trial=(-DTRIAL="yes (--allow-dirty), with uncommitted changes: not the files of the commit")
elif [[ -n $allow_dirty ]]; then
  trial=(-DTRIAL="yes (--allow-dirty), from a clean work tree")
fi
step "writing the build record" cmake -DFACTS="$(cmake_list "${facts[@]}")" \
  -DPRESETS="${presets[*]}" -DCOMMIT="$commit" -DTREE="$tree" "${trial[@]}" \
  -DPROGRAMS="$(cmake_list "${programs[@]}")" \
  -DOUT="$stage/cpg_tools-$version-buildinfo.txt" -P cmake/build_record.cmake

checksums() { (cd -- "$stage" && sha256sum -- * >SHA256SUMS); }
step "listing the checksums" checksums
if [[ -n $sign_key ]]; then
  step "signing SHA256SUMS with $sign_key" gpg --batch --yes --pinentry-mode error --local-user "$sign_key" \
    --armor --detach-sign --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS"
fi
complete "$stage" || fail "the new release in $out.new does not check against its SHA256SUMS; $out/ is as it was"

# The release is complete: it takes the place of its folder by renames, which no
# signal interrupts.
trap '' INT TERM HUP
if [[ -e $out ]]; then
  error=$(mv -T "$out" "$out.old" 2>&1) || fail "$out/ could not be moved aside ($error); it is as it was"
fi
if ! error=$(mv -T "$stage" "$out" 2>&1); then
  [[ ! -e $out.old ]] || mv -T "$out.old" "$out" 2>/dev/null ||
    fail "the new release could not become $out/ ($error), nor could the previous one be put back: it is in $out.old"
  fail "the new release could not become $out/ ($error); $out/ is as it was"
fi
stage=
rm -rf -- "$out.old" || echo "warning: the previous release is still in $out.old: remove it" >&2
trap - INT TERM HUP
echo "release in $out/ (commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
cat "$out/SHA256SUMS"

# A rebuild: each file published with the record, but the record itself,
# compared with the one made here.
if [[ -n ${published:-} ]]; then
  same=() differ=() not_made=()
  while read -r sum name; do
    name=${name#\*}
    [[ $name != "${record##*/}" ]] || continue
    if [[ ! -f $out/$name ]]; then
      not_made+=("$name")
    elif [[ $(sha256sum <"$out/$name") == "$sum "* ]]; then
      same+=("$name")
    else
      differ+=("$name")
    fi
  done <<<"$published"
  echo "rebuilt: ${#same[@]} published files are the same bytes${not_made[*]:+; not made here: ${not_made[*]}}"
  ((${#differ[@]} == 0)) || fail "these files differ from the published ones: ${differ[*]}"
fi
