#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
"""How many of a game's saves fail because Windows runs of the tools wait.

A game (save_storm.exe, bench/save_storm.cc) holds the save's lock, as a
run of the tools does, and saves over the save again and again in one way,
every 1 to 10 ms; meanwhile 1, 5 or 20 runs of a tool wait for the lock,
each trying it as it does. The game starts counting once the runs have
waited a few seconds, and counts the saves of which a step failed at its
first attempt. A run that ends meanwhile is started again, and counted: one
that gave up having waited, one that gave up at once (a new run whose
first open met the game between two steps), and one that got through (a game that replaces the save in
one step must let go of the old save's lock just before, since an open file
cannot be replaced, and a run's try may take it then). Prints a table: refused saves per thousand for
each tool given, way and number of runs. Measures only: no verdict.

    bench/refused_saves.py [--warmup S] [--seconds S] [--runs N...]
        [--ways WAY...] --tool LABEL=TOOL.exe [--tool LABEL=TOOL.exe...]

Run from the repository with the windows preset built: the game and the
Wine loader are the windows build's (build/windows), and the prefix is made
by tests/windows/run_under_wine.sh, as for the tests.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "windows"
GAME = BUILD / "tests" / "windows" / "save_storm.exe"
TARGET = BUILD / "tests" / "e2e_wine.target"
WINE_SCRIPT = ROOT / "tests" / "windows" / "run_under_wine.sh"
SAVE_SIZE = 117713
WAITING = "他の書換え作業が終わるのを待っています".encode("cp932")


def described(name):
    for line in TARGET.read_text().splitlines():
        if line.startswith(name + "="):
            return line.split("=", 1)[1]
    sys.exit(f"{TARGET} names no {name}: build the windows preset first")


def start(words, folder, env, stdin=subprocess.DEVNULL):
    return subprocess.Popen(["setarch", os.uname().machine, "-R", *words],
                            cwd=folder, env=env, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def start_run(loader, tool, folder, env):
    run = start([loader, tool], folder, env, stdin=subprocess.PIPE)
    run.stdin.write(b"SAVE1\n")
    run.stdin.close()
    return run


def outcome(run):
    """How a run ended: it got through (patched), or gave up having said
    that it waits, or gave up at once (its first open met the game between
    two steps of a save, which a run that has not waited takes as final)."""
    if run.returncode == 0:
        return "through"
    return "waited" if WAITING in run.stdout.read() else "at once"


def measure(loader, tool, way, runs, args, folder, env):
    """Saves, refused saves, the runs that ended during the storm by how,
    and the errors of the refused saves."""
    (folder / "SAVE1.CPG").write_bytes(os.urandom(SAVE_SIZE))
    game = start([loader, str(GAME), way, "SAVE1.CPG", str(args.warmup),
                  str(args.seconds)], folder, env)
    if game.stdout.readline().strip() != b"holding":
        sys.exit(f"the game could not hold the save ({way})")
    waiting = [start_run(loader, tool, folder, env) for _ in range(runs)]
    ended = {"waited": 0, "at once": 0, "through": 0}
    counting_from = time.monotonic() + args.warmup
    while game.poll() is None:
        for i, run in enumerate(waiting):
            if run.poll() is not None:
                if time.monotonic() >= counting_from:
                    ended[outcome(run)] += 1
                waiting[i] = start_run(loader, tool, folder, env)
        time.sleep(0.05)
    report = game.stdout.read().decode()
    for run in waiting:
        try:
            run.wait(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait()
    words = report.split()
    if game.returncode != 0 or words[:1] != ["saves"]:
        sys.exit(f"the game failed ({way}): {report}")
    errors = " ".join(line.replace("error ", "e") for line in
                      report.splitlines()[1:])
    return int(words[1]), int(words[3]), ended, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--runs", type=int, nargs="+", default=[1, 5, 20])
    parser.add_argument("--ways", nargs="+",
                        default=["replace", "recreate", "put", "rewrite"])
    parser.add_argument("--tool", action="append", required=True,
                        dest="tools", metavar="LABEL=TOOL.exe")
    args = parser.parse_args()
    tools = [(label, str(pathlib.Path(tool).resolve())) for label, tool in
             (entry.split("=", 1) for entry in args.tools)]
    loader = described("CPG_TOOL_PREFIX")
    with tempfile.TemporaryDirectory(prefix="cpg-refused-") as scratch:
        wine = pathlib.Path(scratch) / "wine"
        subprocess.run(["bash", str(WINE_SCRIPT), "start", str(wine),
                        str(TARGET)], check=True)
        env = dict(os.environ, WINEPREFIX=str(wine / "prefix"),
                   WINEDEBUG="-all,err+all", LC_ALL=described("LC_ALL"))
        env.pop("DISPLAY", None)
        folder = pathlib.Path(scratch) / "save"
        folder.mkdir()
        print("| tool | way | runs | saves | refused | per thousand "
              "| runs that gave up having waited | at once | got through "
              "| errors |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        try:
            for label, tool in tools:
                for way in args.ways:
                    for runs in args.runs:
                        saves, refused, ended, errors = measure(
                            loader, tool, way, runs, args, folder, env)
                        print(f"| {label} | {way} | {runs} | {saves} "
                              f"| {refused} | {1000 * refused / saves:.1f} "
                              f"| {ended['waited']} | {ended['at once']} "
                              f"| {ended['through']} | {errors} |",
                              flush=True)
        finally:
            subprocess.run(["bash", str(WINE_SCRIPT), "stop", str(wine),
                            str(TARGET)], check=False)


if __name__ == "__main__":
    main()
