#!/usr/bin/env bash
# The release script's refusals and faults, one table, each case a run of
# the real script on a fresh clone of this repository's HEAD in a folder
# whose path holds Japanese and a space. The runs that build make only the
# x86-64 package (--preset default), which is quick. Each case checks the
# exit status, what the script said and what it left behind: a dist/ that
# is not the script's own tree's survives a refusal, and a failed or
# interrupted run leaves the previous dist/ as it was, with no partial
# package anywhere.
#
#   tests/release_test.sh
set -euo pipefail
repo=$(git -C "$(dirname -- "$0")/.." rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cpg-release-test-XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

clone="$scratch/パス と/src"
git clone --quiet --no-local "$repo" "$clone"
git -C "$clone" checkout --quiet --detach "$(git -C "$repo" rev-parse HEAD)"
package=$clone/dist/cpg_tools-$(sed -n 's/^project(cpg_tools VERSION \([0-9.]*\) .*/\1/p' "$clone/CMakeLists.txt")-Linux-x86_64.tar.gz

# Another folder with a dist/ of its own, a symlink to the script and a
# copy of it; and a copy of the project's files that is neither a work tree
# nor a source archive.
other=$scratch/other
mkdir -p "$other/bin" "$other/scripts" "$other/dist"
echo keep >"$other/dist/keep"
ln -s "$clone/scripts/release.sh" "$other/bin/cpg-release"
cp "$clone/scripts/release.sh" "$other/scripts/"
copy=$scratch/copy
git -C "$clone" archive --format=tar --prefix=copy/ HEAD | tar -x -C "$scratch" --exclude=copy/.source-commit
mkdir "$copy/dist"
echo keep >"$copy/dist/keep"

run_copy_in_another_folder() { (cd "$other" && scripts/release.sh --preset default); }
check_copy_in_another_folder() { [[ -f $other/dist/keep && ! -e $other/build ]]; }

run_copy_neither_work_tree_nor_archive() { "$copy/scripts/release.sh" --preset default; }
check_copy_neither_work_tree_nor_archive() { [[ -f $copy/dist/keep && ! -e $copy/build ]]; }

run_symlink_from_another_folder() { (cd "$other" && bin/cpg-release --preset default); }
check_symlink_from_another_folder() {
  [[ -f $other/dist/keep && -f $package ]] && tar -tzf "$package" | grep '/bin/Z_vieris$' >/dev/null
}

# The path's Japanese and space once more, from another working folder; the
# package is the one the symlinked run made.
run_path_with_japanese_and_a_space() { (cd / && "$clone/scripts/release.sh" --preset default); }
check_path_with_japanese_and_a_space() {
  tar -tzf "$package" | grep '/bin/tarnok$' >/dev/null && reference=$(sha256sum <"$package")
}

run_build_variables_set() {
  CC=false CXX=false CFLAGS=-O0 CXXFLAGS=-fno-omit-frame-pointer LDFLAGS=-Wl,--no-such-option \
    "$clone/scripts/release.sh" --preset default
}
check_build_variables_set() { [[ $(sha256sum <"$package") == "$reference" ]]; }

run_failing_build() {
  echo '#error planted fault' >>"$clone/core/cpg_image.cc"
  "$clone/scripts/release.sh" --allow-dirty --preset default
}
check_failing_build() {
  git -C "$clone" checkout --quiet -- core/cpg_image.cc
  dist_as_before
}

# Interrupted as Ctrl-C would (SIGINT to its whole process group) once its
# package is made but before the release is complete.
run_interrupted() {
  set -m
  "$clone/scripts/release.sh" --preset default &
  local pid=$!
  set +m
  until compgen -G "$clone/build/release/dist/*.tar.gz" >/dev/null || ! kill -0 "$pid" 2>/dev/null; do
    sleep 0.02
  done
  kill -INT -- "-$pid" 2>/dev/null || true
  wait "$pid"
}
check_interrupted() { dist_as_before; }

dist_listing() { (cd "$clone" && { find dist -type f -exec sha256sum {} + 2>/dev/null || true; } | sort); }
dist_as_before() { [[ $(dist_listing) == "$before" && ! -e $clone/build/release/dist ]]; }

# case | exit status | what the output must show (an extended regex)
cases=(
  "copy_in_another_folder|1|is not a tree of cpg_tools"
  "copy_neither_work_tree_nor_archive|1|neither a git work tree of cpg_tools nor an unpacked source archive"
  "symlink_from_another_folder|0|release in dist/"
  "path_with_japanese_and_a_space|0|release in dist/"
  "build_variables_set|0|ignores CC CXX CFLAGS CXXFLAGS LDFLAGS"
  "failing_build|1|planted fault.*building default failed"
  "interrupted|130|stopped; dist/ is as it was"
)
reference=
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name status pattern <<<"$row"
  before=$(dist_listing)
  set +e
  output=$("run_$name" 2>&1)
  got=$?
  set -e
  problems=()
  ((got == status)) || problems+=("exit status $got, not $status")
  [[ $output =~ $pattern ]] || problems+=("the output does not show: $pattern")
  "check_$name" || problems+=("it left the wrong files behind")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n' "$name" "${problems[*]}"
    printf '%s\n' "$output" | tail -n 40 | sed 's/^/    /'
  else
    echo "ok   $name"
  fi
done
((failures == 0))
