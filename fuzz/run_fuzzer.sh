#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Fuzzes one target for a bounded time (FUZZ_SECONDS, default 25) from
# its seed corpus. New inputs and crash files go to a temporary folder, never
# into the repository; a crashing input is printed as base64 before it goes.
# Usage: run_fuzzer.sh FUZZER SEED_CORPUS [libFuzzer options...]
set -euo pipefail
fuzzer=$1 seeds=$2
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"

# Base names only refused past 4096 bytes need room for longer inputs.
if ! "$fuzzer" -max_total_time="${FUZZ_SECONDS:-25}" -max_len=8192 \
  -timeout=10 -print_final_stats=1 -artifact_prefix="$scratch/" "$@" \
  "$scratch/corpus" "$seeds"; then
  for artifact in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* \
    "$scratch"/oom-*; do
    [[ -e $artifact ]] || continue
    echo "${artifact##*/} as base64:" >&2
    base64 "$artifact" >&2
  done
  exit 1
fi
