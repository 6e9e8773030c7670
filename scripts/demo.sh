#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Builds the tools, makes a sample save in a scratch folder, runs Z_vieris on
# it as a user would and shows which bytes changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target Z_vieris tarnok >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 117713 /dev/urandom >"$scratch/SAMPLE.CPG"
cp "$scratch/SAMPLE.CPG" "$scratch/original"

echo "Running Z_vieris in $scratch and typing SAMPLE:"
echo
status=0
(cd "$scratch" && printf 'SAMPLE\n' | "$root/build/default/Z_vieris") || status=$?
echo "Exit status: $status"
echo

# cmp -l lists each differing byte: 1-based offset, old and new in octal.
cmp -l "$scratch/original" "$scratch/SAMPLE.CPG" >"$scratch/changes" || true
echo "$(wc -l <"$scratch/changes") of 117713 bytes changed; the first and the last five:"
awk 'function dec(octal, n, i) {
       for (i = 1; i <= length(octal); i++) n = n * 8 + substr(octal, i, 1)
       return n
     }
     { printf "  offset %6d: %3d -> %3d\n", $1 - 1, dec($2), dec($3) }' \
  "$scratch/changes" >"$scratch/listing"
head -n 5 "$scratch/listing"
echo "  ..."
tail -n 5 "$scratch/listing"
