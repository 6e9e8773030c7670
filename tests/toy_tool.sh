#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
# The tools are data: a copy of the tree (as it is, committed or not) with
# a third tool, a toy that sets one byte, added by its own folder and one
# cpg_tool() call, passes the default workflow (unit and
# end-to-end tests, the toy's cases with the others) and the web workflow
# (the page's tests in both browsers) with no other edit. The copy is
# removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cpg-toy-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir "$tree"
# The files git has or would take, so that no build, release or stray file
# of the tree changes what the toy's build sees; the page's npm packages
# linked in.
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$tree"
if [[ -d $root/web/node_modules ]]; then ln -s "$root/web/node_modules" "$tree/web/node_modules"; fi

mkdir "$tree/toy"
cat >"$tree/toy/toy.h" <<'TOY'
#pragma once

#include "patch_run.h"

namespace toy {

void patch_set(cpg::Image& dat);

inline constexpr cpg::ToolProfile profile = {
    {" Toy patcher \n", " Toy patcher \n"},
    patch_set,
};

}  // namespace toy
TOY
cat >"$tree/toy/toy.cc" <<'TOY'
#include "toy.h"

namespace toy {

// A header byte that no other tool touches.
void patch_set(cpg::Image& dat) { dat[7] = 1; }

}  // namespace toy
TOY
cat >"$tree/toy/main.cc" <<'TOY'
#include "toy.h"

int main() { return cpg::patch_run(toy::profile); }
TOY
# The call goes after the last cpg_tool() call, which ends at the first
# line after its start that ends in ')'.
python3 - "$tree/CMakeLists.txt" <<'TOY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
start = max(i for i, line in enumerate(lines) if line.startswith("cpg_tool("))
end = next(i for i in range(start, len(lines)) if lines[i].endswith(")"))
lines[end + 1:end + 1] = [
    'cpg_tool(toy DIR toy PATCH_SET toy_patch DESCRIPTION "Toy patcher"',
    '         SUMMARY "a toy tool: sets one header byte")']
open(sys.argv[1], "w", encoding="utf-8").write("\n".join(lines))
TOY
echo "the tree with a toy tool: $tree"
cd "$tree"
cmake --workflow --preset default
cmake --workflow --preset web
# The toy was under test, not left out of the suites without a word.
[[ $(ctest --test-dir build/default -N -R '^e2e/toy/') == *e2e/toy/* ]] || {
  echo "no end-to-end case ran the toy tool" >&2
  exit 1
}
grep -q '# Subtest: toy, ' build/web/Testing/Temporary/LastTest.log || {
  echo "no case of the page's tests ran the toy tool" >&2
  exit 1
}
echo "a toy third tool passes the default and web workflows"
