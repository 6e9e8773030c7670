#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The Debian packages of scripts/packages.txt, for the purposes named:
#
#   scripts/packages.sh PURPOSE...            every package, one a line
#   scripts/packages.sh --missing PURPOSE...  those not installed
#   scripts/packages.sh --install PURPOSE...  installs those not installed
#   scripts/packages.sh --command PURPOSE...  the one apt-get line that
#                                             installs them all
#   scripts/packages.sh --purposes            the purposes, one a line
#
# --tests after the mode adds each purpose's PURPOSE-tests where there is
# one (a preset's build and its tests).
# @PURPOSE in a purpose's list stands for that purpose's packages.
# {COMPILER} in a name becomes that compiler's major version; while the
# compiler is not installed the name stays as written (so --missing shows
# it as such). --install installs in two rounds, the compilers first, then
# the names that their versions complete, and adds each foreign
# architecture that a missing package names. An unknown purpose is an
# error.
set -euo pipefail
list=$(dirname -- "$(realpath -e -- "$0")")/packages.txt

mode=list
case ${1-} in
--missing | --install | --command | --purposes) mode=${1#--} && shift ;;
esac
purposes() { sed -n 's/^\([a-z0-9-]*\):.*/\1/p' "$list"; }
if [[ ${1-} == --tests ]]; then
  shift
  with_tests=()
  for purpose in "$@"; do
    with_tests+=("$purpose")
    if grep -qx -- "$purpose-tests" <<<"$(purposes)"; then with_tests+=("$purpose-tests"); fi
  done
  set -- "${with_tests[@]}"
fi
(($#)) || [[ $mode == purposes ]] || {
  echo "usage: $0 [--missing | --install | --command] [--tests] PURPOSE... | --purposes" >&2
  exit 2
}

# The packages of the purposes, as written, those of each @PURPOSE included.
written() {
  local purpose line found words word
  for purpose in "$@"; do
    found=
    while IFS= read -r line; do
      if [[ $line == "$purpose:"* ]]; then
        found=1
        read -ra words <<<"${line#*:}"
        for word in "${words[@]}"; do
          if [[ $word == @* ]]; then
            written "${word#@}" || return 1
          else
            echo "$word"
          fi
        done
      fi
    done <"$list"
    [[ -n $found ]] || {
      echo "packages: no purpose $purpose in $list" >&2
      return 1
    }
  done
}

# A name with each {COMPILER} replaced by that compiler's major version,
# or as written while a compiler is missing.
resolved() {
  local name=$1 compiler major
  while [[ $name =~ \{([^}]+)\} ]]; do
    compiler=${BASH_REMATCH[1]}
    major=$("$compiler" -dumpversion 2>/dev/null) || {
      echo "$1"
      return
    }
    name=${name//"{$compiler}"/${major%%[!0-9]*}}
  done
  echo "$name"
}

# Installed, or provided by an installed package (as npm is by a Node.js
# from elsewhere than Debian, which conflicts with Debian's npm). The
# provided names are read whole before grep looks: grep -q stops at the
# first match, and under pipefail the writer's broken pipe would then fail
# the test now and then.
installed() {
  local provided
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *" installed" ]] && return
  provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
  grep -qx -- "$1" <<<"$provided"
}

# Every package of the purposes, resolved, each once in the order written.
packages() {
  local names name
  names=$(written "$@") || return 1
  for name in $names; do resolved "$name"; done | awk '!seen[$0]++'
}

missing() {
  local name names
  names=$(packages "$@") || return 1
  for name in $names; do
    [[ $name == *"{"* ]] || ! installed "$name" && echo "$name"
  done
  return 0
}

# Installs what is missing of the purposes whose names are complete.
install_round() {
  local names=() name architecture
  while IFS= read -r name; do
    [[ -z $name || $name == *"{"* ]] && continue
    names+=("$name")
    architecture=${name#*:}
    if [[ $name == *:* ]] && ! grep -qx -- "$architecture" <<<"$(dpkg --print-foreign-architectures)"; then
      dpkg --add-architecture "$architecture"
    fi
  done < <(missing "$@")
  ((${#names[@]})) || return 0
  # Waiting for another apt (a fresh machine's own upgrades) instead of
  # failing, and never asking about a changed configuration file.
  apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    install -y --no-install-recommends "${names[@]}"
}

case $mode in
purposes) purposes ;;
list) packages "$@" ;;
missing) missing "$@" ;;
command)
  listed=$(packages "$@")
  echo "apt-get install --no-install-recommends $(paste -sd ' ' <<<"$listed")"
  ;;
install)
  install_round "$@"
  install_round "$@"
  left=$(missing "$@")
  if [[ -n $left ]]; then
    echo "packages: still missing after the install: $(echo "$left" | paste -sd ' ')" >&2
    exit 1
  fi
  ;;
esac
