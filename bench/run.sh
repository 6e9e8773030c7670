#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Measures whole runs of the tools (the build's facts list them) against the floor program (floor.c: the
# same system calls and nothing else), built twice: linked dynamically, and
# linked static-pie as the tools are. On a scratch save of random bytes:
# wall time, instructions, peak memory and the system calls on the save.
# Then runs the patch-set microbenchmarks, and, where the aarch64 cross
# compiler and qemu-user are installed, the system calls of the aarch64
# tools under the emulator. Builds the bench preset (and the aarch64 tools,
# in build/bench-aarch64, without tests) first; installs nothing. This
# script measures; bench/report.cc makes the figures.
#
# Every program runs in one fixed, small environment (PATH alone, beside
# what the measuring tool adds, the same for all): the tools and the floors
# alike read the environment at start-up, so the caller's would move the
# counts and the ratios with its size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The Debian packages the bench needs (scripts/packages.txt).
missing=$("$root/scripts/packages.sh" --missing bench)
if [[ -n $missing ]]; then
  echo "missing Debian packages: $(paste -sd ' ' <<<"$missing")" >&2
  echo "install them with: scripts/packages.sh --install bench" >&2
  exit 1
fi

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=$root/build/bench
# The tools, as the build's facts list them.
mapfile -t tools < <(python3 -c 'import json, sys
print("\n".join(json.load(open(sys.argv[1]))["tools"]))' "$bin/build-facts.json")
((${#tools[@]})) || { echo "no tools in $bin/build-facts.json" >&2; exit 1; }
names=("${tools[@]}" floor floor_static)
declare -A path=([floor]=$bin/bench/floor [floor_static]=$bin/bench/floor_static)
for tool in "${tools[@]}"; do path[$tool]=$bin/$tool; done

scratch=$(mktemp -d /tmp/cpg-bench-XXXXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
save=BENCH.CPG
head -c 117713 /dev/urandom >"$save"
printf 'BENCH\n' >input
# Every program runs from a copy made here, so that all are held alike in
# the page cache: how a binary came there (written by the linker, or read)
# changes how many of its pages each fault maps in, and so the peak memory,
# by up to some 100 KiB.
mkdir programs
for name in "${names[@]}"; do
  cp "${path[$name]}" "programs/$name"
  path[$name]=$scratch/programs/$name
done

clean=(env -i PATH=/usr/bin:/bin)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$bin/CMakeCache.txt"; }
linkage() {
  local pie=no-PIE dynamic headers
  dynamic=$(readelf -d "$1")
  headers=$(readelf -l "$1")
  grep -q 'Flags:.*PIE' <<<"$dynamic" && pie=PIE
  if grep -q INTERP <<<"$headers"; then
    echo "$pie, shared libraries: $(sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' <<<"$dynamic" | paste -sd ' ')"
  else
    echo "static $pie, no program interpreter"
  fi
}
echo "Built by the bench preset (CMake, Release):"
echo "  tools  $(cache CMAKE_CXX_COMPILER) $(cache CMAKE_CXX_FLAGS)" \
  "$(cache CMAKE_CXX_FLAGS_RELEASE); $(linkage "${path[${tools[0]}]}")"
echo "  floor  $(cache CMAKE_C_COMPILER) $(cache CMAKE_C_FLAGS)" \
  "$(cache CMAKE_C_FLAGS_RELEASE); $(linkage "${path[floor]}")"
echo "  floor_static  the same; $(linkage "${path[floor_static]}")"
# The hardening options of cmake/hardening.cmake, as each was built with.
hardening() {
  ninja -C "$bin" -t commands "$1" |
    grep -oE -- ' -(U_FORTIFY|D_FORTIFY|fstack|ftrivial|fcf|mbranch|Wl,-z)[^ ]*' |
    sort -u | paste -sd ' '
}
for target in "${tools[0]}" bench/floor bench/floor_static; do
  echo "  hardening of $target:$(hardening "$target")"
done
echo "Each run: stdin 'BENCH', a $(stat -c %s "$save")-byte save of random" \
  "bytes"
echo

# Wall time: hyperfine takes off the time of the shell that feeds stdin.
# A run takes about a millisecond and the load on the machine drifts, so the
# commands take turns in short rounds; the report takes the ratio as the
# median of the rounds' ratios of medians, shown with the middle half of
# them.
args=()
for name in "${names[@]}"; do args+=(-n "$name" "${path[$name]} <input"); done
rounds=40
for round in $(seq "$rounds"); do
  "${clean[@]}" hyperfine --style none --warmup 5 --runs 25 \
    --export-csv "wall.$round.csv" "${args[@]}" 2>>hyperfine.log ||
    { cat hyperfine.log >&2; exit 1; }
  echo "wall $scratch/wall.$round.csv" >>measured
done

# Instructions: callgrind's total for the whole process, which repeats
# exactly from run to run.
for name in "${names[@]}"; do
  echo "instructions $name $("${clean[@]}" valgrind --tool=callgrind \
    --callgrind-out-file=/dev/null "${path[$name]}" <input 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p')" >>measured
done

# Peak memory: the maximum resident set. Where address randomisation puts
# the mappings changes how many pages each fault maps in, by up to some
# 200 KiB, so the report takes the median of 101 runs.
for name in "${names[@]}"; do
  for _ in {1..101}; do
    "${clean[@]}" /usr/bin/time -f %M -o rss "${path[$name]}" <input >/dev/null
    echo "memory $name $(cat rss)" >>measured
  done
done

# System calls, and the reads and writes on the save itself.
for name in "${names[@]}"; do
  "${clean[@]}" strace -f -y -o "trace.$name" \
    -e trace=read,write,openat,lseek,flock,fdatasync,close \
    "${path[$name]}" <input >/dev/null
  echo "calls $name $scratch/trace.$name" >>measured
done

# The aarch64 tools under qemu-user: callgrind cannot run them, and an
# emulated run's instructions say nothing of a real one, so only what the
# tool asks of the system is shown. strace -f sees the emulator's own calls
# too (its start-up maps memory and reads its own files); those on the save
# are the tool's. Built on their own, without tests: they need no native
# build beside them.
qemu=$(command -v qemu-aarch64-static || true)
if [[ -n $qemu ]] && command -v aarch64-linux-gnu-g++ >/dev/null; then
  (cd "$root" &&
    cmake --preset aarch64 -B build/bench-aarch64 -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build build/bench-aarch64 --target "${tools[@]}" >/dev/null)
  for name in "${tools[@]}"; do
    cp "$root/build/bench-aarch64/$name" "programs/$name.aarch64"
    "${clean[@]}" strace -f -y -o "trace.$name.aarch64" "$qemu" \
      "programs/$name.aarch64" <input >/dev/null
    echo "emulated $name $scratch/trace.$name.aarch64" >>measured
  done
  emulated="aarch64 tools under $qemu (strace -f, emulator included)"
else
  emulated="aarch64 figures skipped: needs qemu-aarch64-static and aarch64-linux-gnu-g++"
fi

echo "Wall time: hyperfine, $rounds rounds of 25 runs; instructions:" \
  "callgrind; peak memory: maximum resident set, median of 101 runs." \
  "Ratios to the floor linked dynamically (dyn) and static-pie (static);" \
  "over: instructions more than the static floor's. Environment:" \
  "${clean[*]:2}. The $emulated."
"$bin/bench/bench_report" measured "$save"
echo

echo "Patch sets on one image in memory (the library's own DEBUG warning" \
  "is about how Debian built it; the code measured is built Release):"
"$bin/bench/patch_set_bench" --benchmark_min_time=0.2 2>&1
echo

# The web page, where its browsers and test packages are installed (as
# .ci/run installs them): its size and its module's, and its times in both
# browsers (bench/web.mjs), from a build of its own without tests.
if command -v node >/dev/null && [[ -x /usr/bin/chromium && -x /usr/bin/firefox-esr &&
  -d $root/web/node_modules/playwright-core ]]; then
  web=$root/build/bench-web
  (cd "$root" && cmake --preset web -B "$web" -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build "$web" >/dev/null)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$web/CMakeCache.txt")
  node "$root/bench/web.mjs" "$web/cpg_tools-$version.html" "$web/cpg_tools.wasm"
else
  echo "web page figures skipped: needs node, chromium, firefox-esr and npm ci --prefix web"
fi
