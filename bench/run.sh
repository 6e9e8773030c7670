#!/usr/bin/env bash
# Measures whole runs of both tools against the floor program (floor.c: the
# same system calls and nothing else), built twice: linked dynamically, and
# linked static-pie as the tools are. On a scratch save of random bytes:
# wall time, instructions, peak memory and the system calls on the save.
# Then runs the patch-set microbenchmarks, and, where the aarch64 cross
# compiler and qemu-user are installed, the system calls of the aarch64
# tools under the emulator. Builds the bench preset (and the aarch64 tools)
# first; installs nothing.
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
names=(Z_vieris tarnok floor floor_static)
declare -A path=([Z_vieris]=$bin/Z_vieris [tarnok]=$bin/tarnok
                 [floor]=$bin/bench/floor [floor_static]=$bin/bench/floor_static)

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

median() { sort -g | awk '{v[NR] = $1} END {print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}'; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$bin/CMakeCache.txt"; }
linkage() {
  local pie=no-PIE
  readelf -d "$1" | grep -q 'Flags:.*PIE' && pie=PIE
  if readelf -l "$1" | grep -q INTERP; then
    echo "$pie, shared libraries: $(readelf -d "$1" |
      sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | paste -sd ' ')"
  else
    echo "static $pie, no program interpreter"
  fi
}
echo "Built by the bench preset (CMake, Release):"
echo "  tools  $(cache CMAKE_CXX_COMPILER) $(cache CMAKE_CXX_FLAGS)" \
  "$(cache CMAKE_CXX_FLAGS_RELEASE); $(linkage "${path[Z_vieris]}")"
echo "  floor  $(cache CMAKE_C_COMPILER) $(cache CMAKE_C_FLAGS)" \
  "$(cache CMAKE_C_FLAGS_RELEASE); $(linkage "${path[floor]}")"
echo "  floor_static  the same; $(linkage "${path[floor_static]}")"
# The hardening options of cmake/hardening.cmake, as each was built with.
hardening() {
  ninja -C "$bin" -t commands "$1" |
    grep -oE -- ' -(U_FORTIFY|D_FORTIFY|fstack|ftrivial|fcf|mbranch|Wl,-z)[^ ]*' |
    sort -u | paste -sd ' '
}
for target in Z_vieris bench/floor bench/floor_static; do
  echo "  hardening of $target:$(hardening "$target")"
done
echo "Each run: stdin 'BENCH', a $(stat -c %s "$save")-byte save of random" \
  "bytes"
echo

# Wall time: hyperfine takes off the time of the shell that feeds stdin.
# A run takes about a millisecond and the load on the machine drifts, so the
# commands take turns in short rounds; the ratio is the median of the
# rounds' ratios of medians, shown with the middle half of them.
args=()
for name in "${names[@]}"; do args+=(-n "$name" "${path[$name]} <input"); done
rounds=40
for round in $(seq "$rounds"); do
  "${clean[@]}" hyperfine --style none --warmup 5 --runs 25 \
    --export-csv "wall.$round.csv" "${args[@]}" 2>>hyperfine.log ||
    { cat hyperfine.log >&2; exit 1; }
done
round_medians() { awk -F, -v name="$1" '$1 == name {print $4}' wall.*.csv; }
# The wall-time ratio to the floor linked as the tools are.
declare -A wall wall_ratio wall_spread
for name in "${names[@]}"; do
  wall[$name]=$(round_medians "$name" | median)
  ratios=$(paste -d ' ' <(round_medians "$name") <(round_medians floor_static) |
    awk '{print $1 / $2}' | sort -g)
  wall_ratio[$name]=$(median <<<"$ratios")
  wall_spread[$name]=$(awk '{v[NR] = $1}
    END {printf "%.2f-%.2f", v[int(NR / 4) + 1], v[int(3 * NR / 4)]}' <<<"$ratios")
done

# Instructions: callgrind's total for the whole process, which repeats
# exactly from run to run.
declare -A instructions
for name in "${names[@]}"; do
  instructions[$name]=$("${clean[@]}" valgrind --tool=callgrind \
    --callgrind-out-file=/dev/null "${path[$name]}" <input 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p')
done

# Peak memory: the maximum resident set. Where address randomisation puts
# the mappings changes how many pages each fault maps in, by up to some
# 200 KiB, so this is the median of 101 runs.
declare -A memory
for name in "${names[@]}"; do
  memory[$name]=$(for _ in {1..101}; do
    "${clean[@]}" /usr/bin/time -f %M -o rss "${path[$name]}" <input >/dev/null
    cat rss
  done | median)
done

# System calls, and the reads and writes on the save itself.
declare -A calls on_save
for name in "${names[@]}"; do
  "${clean[@]}" strace -f -y -o trace -e trace=read,write,openat,lseek,flock,fdatasync,close \
    "${path[$name]}" <input >/dev/null
  calls[$name]=$(sed -n 's/^[0-9]* *\([a-z]*\)(.*/\1/p' trace | sort |
    uniq -c | awk '{printf "%s %s, ", $2, $1}' | sed 's/, $//')
  on_save[$name]=$(grep -E "^[0-9]+ +(read|write)\([0-9]+<[^>]*/$save>" trace |
    sed 's/^[0-9]* *\([a-z]*\)(.*, \([0-9]*\)) *= *\(-\?[0-9]*\).*/\1 \2 \3/' |
    awk '{n[$1]++; s[$1] = s[$1] " " $3}
         END {printf "reads %d (%s ), writes %d (%s )",
              n["read"], s["read"], n["write"], s["write"]}')
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t ? "within" : "OVER")}'; }
echo "Wall time: hyperfine, $rounds rounds of 25 runs; instructions:" \
  "callgrind; peak memory: maximum resident set, median of 101 runs." \
  "Ratios to the floor linked dynamically (dyn) and static-pie (static);" \
  "over: instructions more than the static floor's. Environment:" \
  "${clean[*]:2}"
printf '%-12s %9s %7s %10s %12s %7s %6s %7s %10s %7s\n' run "wall (us)" \
  static "mid half" instructions over dyn static "peak (KiB)" static
declare -A to_dynamic to_static over_static memory_ratio
for name in "${names[@]}"; do
  over_static[$name]=$((instructions[$name] - instructions[floor_static]))
  to_dynamic[$name]=$(ratio "${instructions[$name]}" "${instructions[floor]}")
  to_static[$name]=$(ratio "${instructions[$name]}" \
    "${instructions[floor_static]}")
  memory_ratio[$name]=$(ratio "${memory[$name]}" "${memory[floor_static]}")
  printf '%-12s %9.0f %7.3f %10s %12s %7s %6s %7s %10s %7s\n' "$name" \
    "$(awk -v s="${wall[$name]}" 'BEGIN {print s * 1e6}')" \
    "${wall_ratio[$name]}" "${wall_spread[$name]}" "${instructions[$name]}" \
    "${over_static[$name]}" "${to_dynamic[$name]}" "${to_static[$name]}" "${memory[$name]}" \
    "${memory_ratio[$name]}"
done
echo "Targets: wall time 1.1 x the static floor; instructions at most 0.5 x" \
  "the dynamic floor and at most 3,000 over the static one; peak memory at" \
  "most 1.05 x the static floor's"
for name in Z_vieris tarnok; do
  echo "  $name: wall $(verdict "${wall_ratio[$name]}" 1.1)," \
    "instructions $(verdict "${to_dynamic[$name]}" 0.5) and" \
    "$(verdict "${over_static[$name]}" 3000)," \
    "memory $(verdict "${memory_ratio[$name]}" 1.05)"
done
echo

echo "System calls traced (read, write, openat, lseek, close) and, on $save," \
  "the bytes each read and write moved (target: one read and one write of" \
  "117713):"
for name in "${names[@]}"; do
  printf '  %-12s %s\n' "$name" "${calls[$name]}"
  printf '  %-12s on the save: %s\n' "" "${on_save[$name]}"
done
echo

# The aarch64 tools under qemu-user: callgrind cannot run them, and an
# emulated run's instructions say nothing of a real one, so only what the
# tool asks of the system is shown. strace -f sees the emulator's own calls
# too (its start-up maps memory and reads its own files); those on the save
# are the tool's.
qemu=$(command -v qemu-aarch64-static || true)
if [[ -n $qemu ]] && command -v aarch64-linux-gnu-g++ >/dev/null; then
  (cd "$root" && cmake --preset aarch64 >/dev/null &&
    cmake --build --preset aarch64 --target Z_vieris tarnok >/dev/null)
  echo "aarch64 tools under $qemu (strace -f, emulator included):"
  for name in Z_vieris tarnok; do
    cp "$root/build/aarch64/$name" "programs/$name.aarch64"
    "${clean[@]}" strace -f -y -o trace "$qemu" "programs/$name.aarch64" <input >/dev/null
    printf '  %-12s %s system calls in all; on the save: %s\n' "$name" \
      "$(grep -cvE '^[0-9]+ +(\+\+\+|---|<\.\.\. )' trace)" \
      "$(grep -E "^[0-9]+ +(read|write)\([0-9]+<[^>]*/$save>" trace |
        sed 's/^[0-9]* *\([a-z]*\)(.*) *= *\(-\?[0-9]*\).*/\1 \2/' |
        awk '{n[$1]++; b[$1] += $2}
             END {printf "reads %d (%d bytes), writes %d (%d bytes)",
                  n["read"], b["read"], n["write"], b["write"]}')"
  done
else
  echo "aarch64 figures skipped: needs qemu-aarch64-static and aarch64-linux-gnu-g++"
fi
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
