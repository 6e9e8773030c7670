#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
"""Plants each fault of tests/faults/planted.toml, one at a time, into one
scratch copy of the tree and fails unless the tests named catch it.

    tests/faults/plant.py [--only WORDS]...

Each preset that a fault names is configured and built once in the copy,
and its named tests are run once without any fault: they must pass there,
or a fault "caught" would prove nothing. Then each fault in turn: its one
edit made, the build brought up to date (only what the edit touches is
rebuilt), its tests run, the file put back. A fault is caught when the
build fails (caught_by = "build") or when its tests fail. --only keeps the
faults whose names hold WORDS. The copy is removed at the end.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
TABLE = Path(__file__).with_name("planted.toml")
TIMEOUT = 1800  # seconds for one build or one run of tests


def run(words, cwd, env=None):
    """The command's exit status and its output and errors, merged."""
    try:
        done = subprocess.run(words, cwd=cwd, env=env, encoding="utf-8",
                              errors="replace",
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as expired:
        return 124, f"{expired.output or ''}\ntimed out after {TIMEOUT} s"
    return done.returncode, done.stdout


def load_faults(only):
    faults = tomllib.loads(TABLE.read_text(encoding="utf-8"))["fault"]
    for fault in faults:
        text = (SOURCE / fault["file"]).read_text(encoding="utf-8")
        count = text.count(fault["old"])
        if count != 1:
            sys.exit(f"plant: {fault['name']}: its old text occurs {count} "
                     f"times in {fault['file']}, not once: update {TABLE}")
        if fault.get("caught_by") != "build" and not (
                "tests" in fault or "pattern" in fault):
            sys.exit(f"plant: {fault['name']} names no test that catches it")
    if only:
        faults = [f for f in faults if any(w in f["name"] for w in only)]
        if not faults:
            sys.exit(f"plant: no fault's name holds {' or '.join(only)}")
    return faults


def copy_tree(into):
    """The tree as it is now, committed or not, without builds; the page's
    npm packages linked in."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=SOURCE, check=True, stdout=subprocess.PIPE).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = SOURCE / name
        if source.is_file():
            (into / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, into / name, follow_symlinks=False)
    modules = SOURCE / "web" / "node_modules"
    if modules.is_dir():
        (into / "web" / "node_modules").symlink_to(modules)


class Copy:
    """The scratch copy and the builds of its presets."""

    def __init__(self, tree):
        self.tree = tree
        self.built = set()

    def build(self, preset):
        """Configures once, then brings the build up to date: status and
        output."""
        if preset not in self.built:
            status, output = run(["cmake", "--preset", preset], self.tree)
            if status != 0:
                return status, output
            self.built.add(preset)
        return run(["cmake", "--build", "--preset", preset], self.tree)

    def ctest(self, preset, regex):
        """Whether the tests ran and all passed, and the output."""
        status, output = run(["ctest", "--preset", preset, "-R", regex,
                              "-j", str(os.cpu_count() or 1),
                              "--output-on-failure"], self.tree)
        failed = "The following tests FAILED" in output
        return status == 0 and not failed, failed, output

    def page_tests(self, pattern):
        """The page's tests in Chromium whose names match, run as CTest
        runs page_chromium: whether they ran and passed, whether some
        failed, and the output."""
        status, listing = run(["ctest", "--preset", "web", "-R",
                               "^page_chromium$", "--show-only=json-v1"],
                              self.tree)
        # The listing holds the fixtures it needs too (host_suite).
        tests = [t for t in json.loads(listing)["tests"]
                 if t["name"] == "page_chromium"] if status == 0 else []
        if not tests:
            return False, False, f"page_chromium is not a test:\n{listing}"
        test = tests[0]
        env = dict(os.environ)
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(v.split("=", 1) for v in prop["value"])
        node, *words = test["command"]
        status, output = run([node, "--test-reporter=tap",
                              f"--test-name-pattern={pattern}", *words],
                             self.tree, env)
        counts = dict(re.findall(r"^# (pass|fail) (\d+)$", output, re.M))
        failed = int(counts.get("fail", 0)) > 0
        passed = status == 0 and int(counts.get("pass", 0)) > 0
        return passed and not failed, failed, output

    def tests(self, fault):
        if "pattern" in fault:
            return self.page_tests(fault["pattern"])
        return self.ctest(fault["preset"], fault["tests"])


def baseline(copy, faults):
    """Builds each preset and runs all faults' tests once, unfaulted."""
    for preset in dict.fromkeys(f["preset"] for f in faults):
        status, output = copy.build(preset)
        if status != 0:
            sys.exit(f"{output}\nplant: the {preset} build fails unfaulted")
        named = [f for f in faults
                 if f["preset"] == preset and f.get("caught_by") != "build"]
        # CMake's expressions take only a few groups: one run for each.
        checks = [copy.ctest(preset, f["tests"]) for f in named
                  if "tests" in f]
        patterns = [f"({f['pattern']})" for f in named if "pattern" in f]
        if patterns:
            checks.append(copy.page_tests("|".join(patterns)))
        for passed, _, output in checks:
            if not passed:
                sys.exit(f"{output}\nplant: the {preset} tests that catch "
                         "the faults do not pass without them")


def plant(copy, fault):
    """Whether the fault was caught, and how."""
    target = copy.tree / fault["file"]
    original = target.read_text(encoding="utf-8")
    target.write_text(original.replace(fault["old"], fault["new"]),
                      encoding="utf-8")
    try:
        status, output = copy.build(fault["preset"])
        if fault.get("caught_by") == "build":
            return status != 0, "the build fails" if status else output
        if status != 0:
            return False, f"{output}\nthe fault does not build"
        _, failed, output = copy.tests(fault)
        return failed, "its tests fail" if failed else output
    finally:
        target.write_text(original, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", action="append", default=[],
                        metavar="WORDS")
    faults = load_faults(parser.parse_args().only)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="cpg-faults-") as scratch:
        copy = Copy(Path(scratch))
        copy_tree(copy.tree)
        baseline(copy, faults)
        print(f"plant: built and passed unfaulted in "
              f"{time.monotonic() - started:.0f} s", flush=True)
        missed = []
        for fault in faults:
            began = time.monotonic()
            caught, how = plant(copy, fault)
            took = time.monotonic() - began
            if caught:
                print(f"caught  {fault['name']}: {how} ({took:.0f} s)",
                      flush=True)
            else:
                print(f"{how}\nMISSED  {fault['name']} ({took:.0f} s)",
                      flush=True)
                missed.append(fault["name"])
    print(f"plant: {len(faults) - len(missed)} of {len(faults)} faults "
          f"caught in {time.monotonic() - started:.0f} s")
    if missed:
        sys.exit("plant: not caught: " + "; ".join(missed))


if __name__ == "__main__":
    main()
