#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# Builds a release into dist/ (see scripts/release.py and docs/RELEASING.md)
# with Debian's Python 3, none of the caller's Python settings applying.
here=$(dirname -- "$(realpath -e -- "$0")")
if [[ ! -f $here/release.py ]]; then
  echo "release: $(dirname -- "$here") is not a tree of cpg_tools (no scripts/release.py)" >&2
  exit 1
fi
if [[ ! -x /usr/bin/python3 ]]; then
  echo "release: missing Debian package: python3 (install it with: scripts/packages.sh --install release)" >&2
  exit 1
fi
exec /usr/bin/python3 -I -X utf8 "$here/release.py" "$@"
