#!/usr/bin/env bash
# Builds every package of a release from the committed tree into dist/, with
# one SHA256SUMS that lists them all. Two runs on the same commit, in any
# folders, give the same dist/ byte for byte.
#
#   scripts/release.sh [--allow-dirty]
#
# It refuses a work tree with uncommitted changes, whose packages would not
# be the commit's; --allow-dirty builds such a tree anyway. The builds run no
# tests: CI tests every preset on the same commit, and the packages made here
# hold tools with the same bytes as the ones tested.
set -euo pipefail
cd "$(dirname "$0")/.."

# The presets whose packages make the release, one a line.
presets=(
  default
  aarch64
  windows
  windows32
)

if [[ ${1:-} == --allow-dirty ]]; then
  allow_dirty=1
elif (($#)); then
  echo "usage: $0 [--allow-dirty]" >&2
  exit 2
fi
if [[ -n $(git status --porcelain) ]]; then
  if [[ -z ${allow_dirty:-} ]]; then
    echo "the work tree has uncommitted changes (--allow-dirty builds it anyway):" >&2
    git status --short >&2
    exit 1
  fi
  echo "warning: building uncommitted changes" >&2
fi

# Every time stamp in the packages is the commit's.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
shopt -s nullglob

# Repacks the archive $1, made by CPack, into folder $2 with sorted entries,
# the commit's time on each, owner and group 0 and modes 755 or 644 only:
# CPack of CMake 3.25 stores entries in the order the file system lists
# them, and the owner and group of whoever packaged them.
repack() {
  local archive=$1 into=$2 name work
  name=$(basename "$archive")
  work=$(mktemp -d)
  (cd "$work" && cmake -E tar xf "$archive")
  find "$work" -type d -exec chmod 755 {} +
  find "$work" -type f -perm /111 -exec chmod 755 {} +
  find "$work" -type f ! -perm /111 -exec chmod 644 {} +
  find "$work" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  case $name in
  *.tar.gz)
    (cd "$work" && tar --create --format=gnu --sort=name --owner=0 --group=0 \
      --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -- *) |
      gzip -9 --no-name >"$into/$name"
    ;;
  *.zip)
    # -X: no owner, group or extra time fields; -D: no folder entries.
    (cd "$work" && find . -type f | sed 's|^\./||' | sort |
      zip -q -X -D -9 -@ "$into/$name")
    ;;
  *)
    echo "no way to repack $name" >&2
    exit 1
    ;;
  esac
  rm -rf "$work"
}

rm -rf dist
mkdir dist
dist=$(realpath dist)
for preset in "${presets[@]}"; do
  build=build/release/$preset
  rm -rf "$build"
  cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null
  cmake --build "$build" >/dev/null
  (cd "$build" && cpack -B packages >/dev/null)
  made=("$build"/packages/*.zip "$build"/packages/*.tar.gz)
  # One package a preset: a release missing one must not pass for whole.
  if ((${#made[@]} != 1)); then
    echo "preset $preset made ${#made[@]} packages, not 1" >&2
    exit 1
  fi
  repack "$(realpath "${made[0]}")" "$dist"
done
packages=(dist/*)
(cd dist && sha256sum -- "${packages[@]#dist/}" >SHA256SUMS)
echo "release in dist/ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
cat dist/SHA256SUMS
