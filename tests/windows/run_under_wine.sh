#!/usr/bin/env bash
# Runs a command (the end-to-end suite) with a Wine of its own: a fresh
# prefix in a temporary folder, initialised once before the command and
# removed after it. Needs no display and no standard input.
set -euo pipefail

# Wine takes its Windows language and file-name encoding from the locale,
# which must be an installed UTF-8 one; otherwise the run is skipped.
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  echo "locale ${LC_ALL:-${LANG:-}} is not an installed UTF-8 locale" >&2
  exit 77
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/cpg-wine-XXXXXX")
# Wine's own errors only: a run that fails shows them with its standard
# error (as when Wine cannot load a 32-bit .exe at all, which it does
# silently and with exit status 0 under -all); a run that works prints none.
export WINEPREFIX=$prefix WINEDEBUG=-all,err+all
unset DISPLAY WAYLAND_DISPLAY
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap finish EXIT

# Debian's Wine has no preloader to keep its fixed addresses free, so now and
# then a start finds one taken by a randomly placed mapping and ends at once
# with "failed to map the shared user data" and nothing written. Without
# address randomisation, which every program of the suite inherits, the
# layout is the same at every start.
fixed_layout() { setarch "$(uname -m)" --addr-no-randomize "$@"; }

# One server for the whole run, instead of one started for each tool run.
wineserver -p
# The first start sets the prefix up, which takes a while; without it the
# first test would pay for it. wineboot complains that there is no display,
# which console programs do not need.
fixed_layout wineboot -i </dev/null >"$prefix/wineboot.log" 2>&1 || {
  cat "$prefix/wineboot.log" >&2
  exit 1
}

# A Wine that cannot run this build's .exe files (a 32-bit build where only
# 64-bit Wine is installed) may print nothing and exit 0, as a tool that ran
# and said nothing would. hold_open, a program of this build, exits 125 when
# given no arguments: unless it does, no test of this run can be trusted.
status=0
fixed_layout "${CPG_TOOL_PREFIX:?}" "${CPG_HOLD_OPEN:?}" </dev/null >"$prefix/probe.log" 2>&1 || status=$?
if ((status != 125)); then
  cat "$prefix/probe.log" >&2
  echo "$CPG_TOOL_PREFIX did not run $CPG_HOLD_OPEN (exit status $status):" \
    "this Wine cannot run the build's .exe files" >&2
  exit 1
fi

fixed_layout "$@" </dev/null
