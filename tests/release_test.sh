#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The release script's refusals, faults and promises, one table. Each case
# runs the real script on a fresh clone of this repository's HEAD, in a
# folder whose path holds Japanese and a space, and, where a previous
# release matters, with a copy of the reference release in its dist/. The
# reference is made once, first, from the x86-64 and 64-bit Windows presets
# (quick); the cases that build make the x86-64 package only. Each case
# checks the exit status, what the script said and what it left behind.
# Faults happen at known points: a step planted in the clone's release
# program (the tree is then dirty, so those runs pass --allow-dirty).
#
#   tests/release_test.sh [CASE...]
#
# A case that needs what this machine refuses (a mount, for the full disk)
# says so and is skipped.
set -euo pipefail
repo=$(git -C "$(dirname -- "$0")/.." rev-parse --show-toplevel)
head=$(git -C "$repo" rev-parse HEAD)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cpg-release-test-XXXXXX")
cleanup() {
  local pid mount home
  for pid in $(jobs -p); do kill -- "$pid" 2>/dev/null || true; done
  for home in "$scratch"/*/gnupg; do
    if [[ -d $home ]]; then gpgconf --homedir "$home" --kill gpg-agent || true; fi
  done
  for mount in "$scratch"/*/small; do
    if findmnt -rn "$mount" >/dev/null 2>&1; then umount "$mount"; fi
  done
  rm -rf -- "$scratch"
}
trap cleanup EXIT

# A fresh clone of HEAD for case $1, in $clone; "$2" == with-release puts a
# copy of the reference release in its dist/ (hard links: the script only
# ever renames and removes what is in dist/).
fresh_clone() {
  clone="$scratch/$1/パス と/src"
  git clone --quiet --no-local --no-tags "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$head"
  if [[ ${2-} == with-release ]]; then cp -al -- "$reference/dist" "$clone/dist"; fi
}
release() { "$clone/scripts/release.sh" "$@"; }
listing() { (cd -- "$1" 2>/dev/null && find . -type f -exec sha256sum {} + | sort); }
# The clone's dist/ is the reference release, and nothing was left beside it.
dist_as_before() {
  [[ $(listing "$clone/dist") == "$(listing "$reference/dist")" && ! -e $clone/dist.new && ! -e $clone/dist.old ]]
}
# The package of preset $2 in the dist/ of tree $1, or the file beside it
# whose name ends in $3 instead of .tar.gz.
package_of() { echo "$1/dist/$(fact "$1/build/release/$2" package).${3:-tar.gz}"; }
# Fact $2 of the build in folder $1 (build-facts.json).
fact() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1/build-facts.json" "$2"; }
# The x86-64 package and its bill of materials are the reference's, byte for
# byte.
same_package_as_reference() {
  local package
  package=$(package_of "$clone" default)
  cmp -- "$package" "$(package_of "$reference" default)" &&
    cmp -- "${package%.tar.gz}.spdx.json" "$(package_of "$reference" default spdx.json)"
}
# Skips the case unless the Debian packages of the purposes are installed.
needs() {
  local missing
  missing=$("$repo/scripts/packages.sh" --missing "$@" | paste -sd ' ')
  [[ -z $missing ]] || { echo "SKIP: not installed: $missing" && return 99; }
}
# A shell command run at the start of the clone's writing of its build
# record, with the record's path as $1: after every package and source is
# staged, before the record and the swap.
plant() {
  printf '    subprocess.run(["sh", "-c", r"""%s""", "sh", str(path)])\n' "$1" >"$scratch/planted"
  sed -i "/^def write_record(/r $scratch/planted" "$clone/scripts/release.py"
}

echo "making the reference release"
reference="$scratch/reference/パス と/src"
git clone --quiet --no-local --no-tags "$repo" "$reference"
git -C "$reference" checkout --quiet --detach "$head"
"$reference/scripts/release.sh" --preset default --preset windows >"$scratch/reference.log" 2>&1 ||
  { cat "$scratch/reference.log"; exit 1; }
reference_listing=$(listing "$reference/dist")
reference_package=$(package_of "$reference" default)

# A copy of the script in another folder that has a dist/ of its own.
run_copy_in_another_folder() {
  fresh_clone copy
  other=$scratch/copy/other
  mkdir -p "$other/scripts" "$other/dist"
  echo keep >"$other/dist/keep"
  cp "$clone/scripts/release.sh" "$other/scripts/"
  (cd "$other" && scripts/release.sh --preset default)
}
check_copy_in_another_folder() { [[ -f $other/dist/keep && ! -e $other/build && ! -e $other/dist.lock ]]; }

run_copy_neither_work_tree_nor_archive() {
  copy=$scratch/neither/copy
  mkdir -p "$scratch/neither"
  git -C "$repo" archive --format=tar --prefix=copy/ "$head" | tar -x -C "$scratch/neither" --exclude=copy/.source-commit
  mkdir "$copy/dist"
  echo keep >"$copy/dist/keep"
  "$copy/scripts/release.sh" --preset default
}
check_copy_neither_work_tree_nor_archive() { [[ -f $copy/dist/keep && ! -e $copy/build && ! -e $copy/dist.lock ]]; }

# Started through a symlink from another folder, whose dist/ must survive.
run_symlink_from_another_folder() {
  fresh_clone symlink with-release
  other=$scratch/symlink/other
  mkdir -p "$other/bin" "$other/dist"
  echo keep >"$other/dist/keep"
  ln -s "$clone/scripts/release.sh" "$other/bin/cpg-release"
  (cd "$other" && bin/cpg-release --preset default)
}
check_symlink_from_another_folder() { [[ -f $other/dist/keep ]] && same_package_as_reference; }

run_from_another_working_folder() { fresh_clone elsewhere && (cd / && release --preset default); }
check_from_another_working_folder() { same_package_as_reference; }

# build/ a symlink to a folder elsewhere: the compiler sees the real path.
run_symlinked_build() {
  fresh_clone linked
  mkdir "$scratch/linked/real-build"
  ln -s "$scratch/linked/real-build" "$clone/build"
  release --preset default
}
check_symlinked_build() { same_package_as_reference; }

run_build_variables_set() {
  fresh_clone variables
  CC=false CXX=false CFLAGS=-O0 CXXFLAGS=-fno-omit-frame-pointer LDFLAGS=-Wl,--no-such-option \
    release --preset default
}
check_build_variables_set() { same_package_as_reference; }

run_failing_build() {
  fresh_clone failing with-release
  echo '#error planted fault' >>"$clone/core/cpg_image.cc"
  release --allow-dirty --preset default
}
check_failing_build() { dist_as_before; }

# Interrupted as Ctrl-C would (SIGINT to its whole process group) once every
# package and source is staged, before the swap.
run_interrupted() {
  fresh_clone interrupted with-release
  plant 'kill -INT 0'
  # With SIGINT at its default, as at a terminal: a background job of a
  # script run without job control (CI's, say) starts with it ignored, and
  # a shell cannot trap a signal that was ignored when it started.
  set -m
  env --default-signal=INT "$clone/scripts/release.sh" --allow-dirty --preset default &
  local pid=$!
  set +m
  wait "$pid"
}
check_interrupted() { dist_as_before; }

# The same in the checksums step, whose output goes to its log: the step
# reading a FIFO planted in the stage is the moment of the SIGINT. What the
# script says reaches standard error all the same (its standard output is
# not shown here).
run_interrupted_in_checksums() {
  fresh_clone checksums with-release
  # shellcheck disable=SC2016 # $1 is the planted command's: the record's path in the stage
  plant 'mkfifo "$1.fifo" && (exec 3>"$1.fifo"; kill -INT 0) </dev/null >/dev/null 2>&1 &'
  set -m
  env --default-signal=INT "$clone/scripts/release.sh" --allow-dirty --preset default >/dev/null &
  local pid=$!
  set +m
  wait "$pid"
}
check_interrupted_in_checksums() { dist_as_before; }

# A second run while the first holds the tree (the first waits at its build
# record until the second has ended); then the first completes.
run_two_runs_at_once() {
  fresh_clone two with-release
  local reached=$scratch/two/reached go=$scratch/two/go first status
  mkfifo "$go"
  plant "echo >'$reached' && read line <'$go'"
  release --allow-dirty --preset default >"$scratch/two/first.log" 2>&1 &
  first=$!
  until [[ -e $reached ]] || ! kill -0 "$first" 2>/dev/null; do sleep 0.1; done
  status=0
  release --preset default || status=$?
  [[ $(listing "$clone/dist") == "$reference_listing" ]] && echo yes >"$scratch/two/intact"
  echo >"$go"
  wait "$first" && echo 0 >"$scratch/two/first-status" || echo $? >"$scratch/two/first-status"
  return "$status"
}
check_two_runs_at_once() {
  [[ $(cat "$scratch/two/intact") == yes && $(cat "$scratch/two/first-status") == 0 ]] &&
    grep -q '^release in dist/' "$scratch/two/first.log" && same_package_as_reference
}

# The disk of the tree fills while the release is staged, with build/ on
# another file system: dist/ stays the previous release, whole.
run_full_disk_with_build_elsewhere() {
  local small=$scratch/disk/small used
  mkdir -p "$small" "$scratch/disk/build"
  if ! mount -t tmpfs -o size=1g tmpfs "$small" 2>"$scratch/disk/refused"; then
    echo "SKIP: no tmpfs could be mounted ($(cat "$scratch/disk/refused"))"
    return 99
  fi
  clone="$small/パス と/src"
  git clone --quiet --no-local --no-tags "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$head"
  cp -a -- "$reference/dist" "$clone/dist"
  ln -s "$scratch/disk/build" "$clone/build"
  # Room for the tree and half the release again.
  used=$(df --output=used -B1 "$small" | tail -1)
  mount -o remount,size=$((used + $(du -sb "$reference/dist" | cut -f1) / 2)) "$small"
  release --preset default
}
check_full_disk_with_build_elsewhere() { dist_as_before; }

# Refusals that need no build come before any: nothing is built.
run_invalid_source_date_epoch() { fresh_clone epoch with-release && SOURCE_DATE_EPOCH=yesterday release --preset default; }
check_invalid_source_date_epoch() { dist_as_before && [[ ! -e $clone/build ]]; }

# dist/ a mount point, which no rename can move.
run_dist_a_mount_point() {
  fresh_clone mounted
  mkdir "$clone/dist"
  if ! mount -t tmpfs -o size=1m tmpfs "$clone/dist" 2>"$scratch/mounted/refused"; then
    echo "SKIP: no tmpfs could be mounted ($(cat "$scratch/mounted/refused"))"
    return 99
  fi
  echo keep >"$clone/dist/keep"
  release --preset default
}
check_dist_a_mount_point() {
  local kept=no
  [[ -f $clone/dist/keep ]] && kept=yes
  umount "$clone/dist" && [[ $kept == yes && ! -e $clone/build ]]
}

# A key that gpg does not have, and one whose passphrase no agent holds
# (the run has no terminal to ask for it).
signing_key() {
  needs sign || return
  fresh_clone "$1"
  export GNUPGHOME=$scratch/$1/gnupg
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --quiet --pinentry-mode loopback --passphrase "$2" --quick-gen-key 'Release test <release-test@example.invalid>' ed25519 sign never
  gpgconf --reload gpg-agent # forgets the passphrase
}
run_unknown_signing_key() { signing_key unknown-key '' && release --preset default --sign nobody@example.invalid; }
check_unknown_signing_key() { [[ ! -e $clone/build ]]; }
run_signing_key_with_a_passphrase() { signing_key passphrase secret && release --preset default --sign release-test@example.invalid; }
check_signing_key_with_a_passphrase() { [[ ! -e $clone/build ]]; }

run_tag_on_another_commit() {
  fresh_clone tag with-release
  git -C "$clone" tag "v$(fact "$reference/build/release/default" version)" "$head~1"
  release --preset default
}
check_tag_on_another_commit() { dist_as_before; }

run_dist_a_symlink() {
  fresh_clone symlinked-dist
  mkdir "$scratch/symlinked-dist/elsewhere"
  echo keep >"$scratch/symlinked-dist/elsewhere/keep"
  ln -s "$scratch/symlinked-dist/elsewhere" "$clone/dist"
  release --preset default
}
check_dist_a_symlink() {
  [[ -L $clone/dist && -f $scratch/symlinked-dist/elsewhere/keep && ! -e $clone/build/release ]]
}

# A release parked by a swap that did not finish, beside a dist/ that is not
# a whole release: both stay.
run_parked_release_beside_a_partial_dist() {
  fresh_clone parked
  cp -al -- "$reference/dist" "$clone/dist.old"
  mkdir "$clone/dist"
  head -c 1000 "$(package_of "$reference" default)" >"$clone/dist/partial.tar.gz"
  release --preset default
}
check_parked_release_beside_a_partial_dist() {
  [[ $(listing "$clone/dist.old") == "$(listing "$reference/dist")" && -f $clone/dist/partial.tar.gz ]]
}

# The same with no dist/: the parked release is put back (and the run then
# refuses the dirty tree).
run_parked_release_put_back() {
  fresh_clone put-back
  cp -al -- "$reference/dist" "$clone/dist.old"
  echo '// changed' >>"$clone/core/cpg_image.cc"
  release --preset default
}
check_parked_release_put_back() { dist_as_before; }

# A rebuild on a machine whose installed version of one recorded package is
# not the record's.
run_rebuild_with_a_version_changed() {
  fresh_clone rebuild with-release
  local record
  record=$(echo "$reference"/dist/*-buildinfo.txt)
  sed 's/^ zip (= [^)]*)/ zip (= 0.0-planted)/' "$record" >"$scratch/rebuild/record.txt"
  ! cmp -s "$record" "$scratch/rebuild/record.txt" && release --rebuild "$scratch/rebuild/record.txt"
}
check_rebuild_with_a_version_changed() { dist_as_before; }

# A record of another Debian release: the refusal says so first, as that
# release's versions are in none of this one's suites.
run_rebuild_on_another_debian() {
  fresh_clone rebuild with-release
  local record
  record=$(echo "$reference"/dist/*-buildinfo.txt)
  sed -e 's/^Debian-Release: .*/Debian-Release: 11.9 (bullseye)/' -e 's/^ zip (= [^)]*)/ zip (= 0.0-planted)/' \
    "$record" >"$scratch/rebuild/record.txt"
  ! cmp -s "$record" "$scratch/rebuild/record.txt" && release --rebuild "$scratch/rebuild/record.txt"
}
check_rebuild_on_another_debian() { dist_as_before; }

# A rebuild from the record in the tree's own dist/, as someone who unpacked
# a signed download there would run it: the published files, signature
# included, stay byte for byte, and the rebuild is in rebuilt/.
run_rebuild_from_dist() {
  needs sign || return
  fresh_clone in-dist with-release
  export GNUPGHOME=$scratch/in-dist/gnupg
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --quiet --pinentry-mode loopback --passphrase '' --quick-gen-key 'Release test <release-test@example.invalid>' ed25519 sign never
  gpg --batch --quiet --armor --detach-sign --output "$clone/dist/SHA256SUMS.asc" "$clone/dist/SHA256SUMS"
  listing "$clone/dist" >"$scratch/in-dist/published"
  release --rebuild "$(echo "$clone"/dist/*-buildinfo.txt)"
}
check_rebuild_from_dist() {
  [[ $(listing "$clone/dist") == "$(cat "$scratch/in-dist/published")" && -f $clone/dist/SHA256SUMS.asc &&
    ! -e $clone/dist.new && ! -e $clone/dist.old ]] &&
    cmp -- "$reference_package" "$clone/rebuilt/${reference_package##*/}"
}

# A record inside rebuilt/, which a rebuild replaces, is refused before
# anything is touched.
run_rebuild_from_rebuilt() {
  fresh_clone in-rebuilt
  cp -al -- "$reference/dist" "$clone/rebuilt"
  release --rebuild "$(echo "$clone"/rebuilt/*-buildinfo.txt)"
}
check_rebuild_from_rebuilt() {
  [[ $(listing "$clone/rebuilt") == "$reference_listing" && ! -e $clone/build && ! -e $clone/rebuilt.new ]]
}

# Signed with a throwaway OpenPGP key and a self-signed code-signing
# certificate, made here: both signatures verify, and only the zip, its
# bill of materials, the sums and the signature differ from the unsigned
# reference.
run_signed() {
  needs sign release-tests || return
  fresh_clone signed
  export GNUPGHOME=$scratch/signed/gnupg # for the later checks too
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --quiet --pinentry-mode loopback --passphrase '' --quick-gen-key 'Release test <release-test@example.invalid>' ed25519 sign never
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/signed/key.pem" -out "$scratch/signed/cert.pem" \
    -days 2 -subj '/CN=Release test' 2>/dev/null
  release --preset default --preset windows --sign release-test@example.invalid \
    --sign-exe "$scratch/signed/cert.pem" "$scratch/signed/key.pem"
}
check_signed() {
  local zip exe
  GNUPGHOME=$scratch/signed/gnupg gpg --batch --quiet --verify "$clone/dist/SHA256SUMS.asc" "$clone/dist/SHA256SUMS" 2>/dev/null &&
    same_package_as_reference || return 1
  zip=$(package_of "$clone" windows zip)
  ! cmp -s "$zip" "$(package_of "$reference" windows zip)" || return 1
  mkdir "$scratch/signed/unpacked" && (cd "$scratch/signed/unpacked" && unzip -q "$zip") || return 1
  for exe in "$scratch"/signed/unpacked/*/*.exe; do
    osslsigncode verify -CAfile "$scratch/signed/cert.pem" -in "$exe" >/dev/null 2>&1 || return 1
  done
  # The unsigned reference has no signature in its .exe files.
  unzip -q -d "$scratch/signed/reference" "$(package_of "$reference" windows zip)" &&
    ! osslsigncode verify -in "$(echo "$scratch"/signed/reference/*/Z_vieris.exe)" >/dev/null 2>&1
}

# Each package's bill of materials checks against the schema, the licence
# list and the package; and the check fails on a document that says another
# licence, or leaves out a linked file.
run_bills_of_materials() { needs release-tests && "$repo/tests/sbom/check_sbom.py" "$reference/dist"; }
check_bills_of_materials() { [[ $(grep -c '\.spdx\.json$' "$reference/dist/SHA256SUMS") == 3 ]]; }
# The check on documents planted to break each rule of SPDX 2.3 it holds
# them to.
run_bills_of_materials_planted() { needs release-tests && "$repo/tests/sbom/check_sbom_test.py" "$reference/dist"; }
check_bills_of_materials_planted() { [[ $(listing "$reference/dist") == "$reference_listing" ]]; }
run_bills_of_materials_changed() {
  needs release-tests || return
  local changed=$scratch/changed-sbom
  mkdir "$changed"
  cp -al -- "$reference"/dist/* "$changed/"
  rm "$changed"/*-win64.spdx.json
  python3 - "$reference"/dist/*-x86_64.spdx.json "$changed/sbom" <<'EOF'
import json, sys
document = json.load(open(sys.argv[1]))
for package in document["packages"]:
    if package["licenseDeclared"] == "LGPL-2.1-or-later":
        package["licenseDeclared"] = "LGPL-2.1-or-sooner"
document["relationships"] = [r for r in document["relationships"] if not (
    r["relationshipType"] == "STATIC_LINK" and r["relatedSpdxElement"] == "SPDXRef-Linked--usr-lib-x86-64-linux-gnu-libc.a")]
json.dump(document, open(sys.argv[2], "w"))
EOF
  mv "$changed/sbom" "$(echo "$changed"/*-x86_64.spdx.json)"
  "$repo/tests/sbom/check_sbom.py" "$changed"
}
check_bills_of_materials_changed() { [[ $(listing "$reference/dist") == "$reference_listing" ]]; }

# The tools built from the source archive against a changed C library, as
# the relinking recipe says, for each Linux package: a libc.a whose write()
# marks what the tools print, in a folder given to the link by LDFLAGS.
relink() {
  local preset=$1 cc=$2 ar=$3 dir=$scratch/relink-$1
  shift 3
  mkdir -p "$dir/lib" "$dir/run"
  tar -xzf "$(echo "$reference"/dist/*-source.tar.gz)" -C "$dir"
  cat >"$dir/write.c" <<'EOF'
#include <sys/syscall.h>
#include <unistd.h>
static const char mark[] = "[changed C library]\n";
ssize_t __libc_write(int fd, const void *buf, size_t count) {
  static int marked;
  if (fd == 1 && !marked) {
    marked = 1;
    syscall(SYS_write, fd, mark, sizeof mark - 1);
  }
  return syscall(SYS_write, fd, buf, count);
}
ssize_t __write(int, const void *, size_t) __attribute__((weak, alias("__libc_write")));
ssize_t write(int, const void *, size_t) __attribute__((weak, alias("__libc_write")));
EOF
  "$cc" -O2 -fPIE -c "$dir/write.c" -o "$dir/write.o"
  # Debian's C library of that system, which the tools link; its libc.so
  # beside the changed libc.a, for the compiler's check, which links
  # dynamically.
  local libc
  libc=/usr/lib/$("$cc" -print-multiarch)/libc
  cp "$libc.a" "$dir/lib/libc.a"
  ln -s "$libc.so" "$dir/lib/libc.so"
  "$ar" r "$dir/lib/libc.a" "$dir/write.o"
  local tree
  tree=$(echo "$dir"/cpg_tools-*)
  (cd "$tree" && LDFLAGS="-L$dir/lib" cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build "build/$preset" --target Z_vieris >/dev/null) || return 1
  head -c 117713 /dev/zero >"$dir/run/SAVE.CPG"
  (cd "$dir/run" && printf 'SAVE\n' | "$@" "$tree/build/$preset/Z_vieris")
}
# The save was patched all the same.
relinked_save_patched() { ! cmp -s <(head -c 117713 /dev/zero) "$scratch/relink-$1/run/SAVE.CPG"; }
run_relinked_c_library() { relink default gcc ar; }
check_relinked_c_library() {
  # The tools as released print no mark.
  local released
  relinked_save_patched default && tar -xzf "$(package_of "$reference" default)" -C "$scratch/relink-default" || return 1
  released=$(cd "$scratch/relink-default/run" && printf 'NONE\n' | "$(echo "$scratch"/relink-default/cpg_tools-*-Linux-*/bin/Z_vieris)")
  [[ -n $released && $released != *"changed C library"* ]]
}
run_relinked_c_library_aarch64() {
  needs aarch64 || return
  relink aarch64 aarch64-linux-gnu-gcc aarch64-linux-gnu-ar qemu-aarch64-static
}
check_relinked_c_library_aarch64() { relinked_save_patched aarch64; }

# case | exit status | what the output must show (an extended regex)
cases=(
  "copy_in_another_folder|1|is not a tree of cpg_tools"
  "copy_neither_work_tree_nor_archive|1|neither a git work tree of cpg_tools nor an unpacked source archive"
  "symlink_from_another_folder|0|release in dist/"
  "from_another_working_folder|0|release in dist/"
  "symlinked_build|0|release in dist/"
  "build_variables_set|0|ignores CC CXX CFLAGS CXXFLAGS LDFLAGS"
  "failing_build|1|planted fault.*building default failed"
  "interrupted|130|stopped; dist/ is as it was"
  "interrupted_in_checksums|130|release: stopped; dist/ is as it was"
  "two_runs_at_once|1|another release is running in .*this run changed nothing"
  "full_disk_with_build_elsewhere|1|(No space left on device|Wrote only [0-9]+ of).*failed \\(its output is above\\); dist/ is as it was"
  "tag_on_another_commit|1|the tag v[0-9.]+ names commit [0-9a-f]{40}, not this one"
  "dist_a_symlink|1|dist is a symlink"
  "dist_a_mount_point|1|dist is a mount point"
  "invalid_source_date_epoch|1|SOURCE_DATE_EPOCH is \"yesterday\": it must be a time in seconds"
  "unknown_signing_key|1|gpg has no secret key nobody@example.invalid"
  "signing_key_with_a_passphrase|1|gpg cannot sign with release-test@example.invalid without a terminal"
  "parked_release_beside_a_partial_dist|1|dist/ is not a complete release, and dist.old holds the previous one"
  "parked_release_put_back|1|dist.old, the previous release parked by a swap that did not finish, is dist/ again.*uncommitted changes"
  "rebuild_with_a_version_changed|1|does not have the record's package versions.*zip: [^ ]+, the record has 0.0-planted \\(from [a-z-]+\\)"
  "rebuild_on_another_debian|1|other versions:.*the record was made on Debian 11.9 \\(bullseye\\), this machine runs [a-z]+: rebuild on the record's Debian release.*zip: "
  "rebuild_from_dist|0|release in rebuilt/.*rebuilt: [0-9]+ published files are the same bytes"
  "rebuild_from_rebuilt|1|the build record lies in rebuilt, which a rebuild replaces.*this run changed nothing"
  "signed|0|release in dist/"
  "bills_of_materials|0|x86_64.spdx.json: a valid SPDX 2.3 document of its package"
  "bills_of_materials_planted|0|ok   contain_linked_file.*ok   linked_file_of_no_package"
  "bills_of_materials_changed|1|win64.zip: no bill of materials.*LGPL-2.1-or-sooner is no SPDX licence identifier.*the linked files are not those of the notices: \\['/usr/lib/x86_64-linux-gnu/libc.a'\\]"
  "relinked_c_library|0|^\\[changed C library\\]"
  "relinked_c_library_aarch64|0|^\\[changed C library\\]"
)
failures=0 passed=0 skipped=0
for row in "${cases[@]}"; do
  IFS='|' read -r name status pattern <<<"$row"
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  set +e
  "run_$name" >"$scratch/output" 2>&1
  got=$?
  set -e
  output=$(cat "$scratch/output")
  if ((got == 99)) && [[ $output == SKIP:* ]]; then
    skipped=$((skipped + 1))
    echo "skip $name: ${output#SKIP: }"
    continue
  fi
  problems=()
  ((got == status)) || problems+=("exit status $got, not $status")
  [[ $(tr '\n' ' ' <<<"$output") =~ $pattern ]] || problems+=("the output does not show: $pattern")
  "check_$name" || problems+=("it left the wrong files behind")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n' "$name" "${problems[*]}"
    printf '%s\n' "$output" | tail -n 40 | sed 's/^/    /'
  else
    passed=$((passed + 1))
    echo "ok   $name"
  fi
  if [[ -n ${clone-} ]]; then rm -rf -- "${scratch:?}/${clone#"$scratch/"}" 2>/dev/null || true; fi
  clone=
done
echo "$passed passed, $failures failed, $skipped skipped"
((failures == 0))
