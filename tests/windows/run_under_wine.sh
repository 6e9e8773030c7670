#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# A Wine of its own for one run of the end-to-end suite, shared by its
# cases (a test fixture): a fresh prefix in FOLDER, set up before the first
# case and removed after the last. Needs no display and no standard input.
#
#   run_under_wine.sh start FOLDER TARGET          sets the prefix up
#   run_under_wine.sh run FOLDER TARGET COMMAND... runs one case with it
#   run_under_wine.sh stop FOLDER TARGET           removes it
#
# TARGET is the run's description (tests/target.h). Its LC_ALL must name an
# installed UTF-8 locale, since Wine takes its Windows language and
# file-name encoding from it; otherwise every step is skipped (exit status
# 77), or under CI (CI=true) fails. start also checks that its
# CPG_TOOL_PREFIX, the Wine loader, runs a program of the build,
# CPG_HOLD_OPEN.
set -euo pipefail
step=$1 folder=$2 target=$3
shift 3

described() { sed -n "s/^$1=//p" "$target"; }
LC_ALL=$(described LC_ALL)
export LC_ALL
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  echo "locale $LC_ALL is not an installed UTF-8 locale" >&2
  # .ci/run makes it: a CI run (CI=true) fails without it.
  [[ ${CI-} != true ]] || exit 1
  exit 77
fi

# Wine's own errors only: a run that fails shows them with its standard
# error (as when Wine cannot load a 32-bit .exe at all, which it does
# silently and with exit status 0 under -all); a run that works prints none.
export WINEPREFIX=$folder/prefix WINEDEBUG=-all,err+all
unset DISPLAY WAYLAND_DISPLAY

# Debian's Wine has no preloader to keep its fixed addresses free, so now and
# then a start finds one taken by a randomly placed mapping and ends at once
# with "failed to map the shared user data" and nothing written. Without
# address randomisation, which every program of the suite inherits, the
# layout is the same at every start.
fixed_layout() { setarch "$(uname -m)" --addr-no-randomize "$@"; }

case $step in
start)
  rm -rf "$folder"
  mkdir -p "$WINEPREFIX"
  # One server for all the cases, instead of one started for each tool run;
  # it ends a minute after the last of them, should stop never come. It
  # holds none of this step's streams, which ctest waits to see closed.
  wineserver -p60 </dev/null >/dev/null 2>&1
  # The first start sets the prefix up, which takes a while; without it the
  # first case would pay for it. wineboot complains that there is no
  # display, which console programs do not need.
  fixed_layout wineboot -i </dev/null >"$folder/wineboot.log" 2>&1 || {
    cat "$folder/wineboot.log" >&2
    exit 1
  }
  # A Wine that cannot run this build's .exe files (a 32-bit build where
  # only 64-bit Wine is installed) may print nothing and exit 0, as a tool
  # that ran and said nothing would. hold_open, a program of this build,
  # exits 125 when given no arguments: unless it does, no case of this run
  # can be trusted.
  loader=$(described CPG_TOOL_PREFIX) holder=$(described CPG_HOLD_OPEN)
  status=0
  fixed_layout "$loader" "$holder" </dev/null >"$folder/probe.log" 2>&1 || status=$?
  if ((status != 125)); then
    cat "$folder/probe.log" >&2
    echo "$loader did not run $holder (exit status $status): this Wine" \
      "cannot run the build's .exe files" >&2
    exit 1
  fi
  ;;
run) exec setarch "$(uname -m)" --addr-no-randomize "$@" </dev/null ;;
stop)
  wineserver -k 2>/dev/null || true
  rm -rf "$folder"
  ;;
*)
  echo "run_under_wine.sh: no step $step" >&2
  exit 2
  ;;
esac
