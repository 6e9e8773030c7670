#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The presets of CMakePresets.json of one kind (configure, build, test,
# package or workflow), one a line, in the file's order.
#
#   scripts/presets.sh KIND
set -euo pipefail
cd "$(dirname -- "$(realpath -e -- "$0")")/.."
cmake --list-presets="${1:?usage: $0 KIND}" | sed -n 's/^  "\([^"]*\)".*/\1/p'
