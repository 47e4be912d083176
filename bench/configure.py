#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times what circle-area's defaults cost configure: the project configured
with them (CIRCLE_AREA_STATIC and CIRCLE_AREA_HARDENING ON, as a build of its
own has them) beside the same project with both OFF, which decides nothing;
at the top of the tree (the default preset) and inside a parent project that
sets no build type; and a project of one program beside them.  All in one
run, taken in turn, so that all meet the same machine at the same moment.

    python3 bench/configure.py [--fresh N] [--runs N] [--against REVISION]

Fresh: configured into an empty folder, N times (11).  Again: an unchanged
reconfigure of a configured folder, N times (21).  Each figure is the median
of its runs, in seconds of wall time; beside it, the ratio to the same
project with the defaults OFF, and to the project of one program.  With
--against, a commit of this repository (e.g. an older main) is timed the same
way, in a worktree of its own.  Figures only: nothing here passes or fails.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ONE_PROGRAM = ("cmake_minimum_required(VERSION 3.25)\nproject(one CXX)\n"
               "add_executable(one main.cpp)\n")
DEFAULTS = {"ON": [], "OFF": ["-DCIRCLE_AREA_STATIC=OFF", "-DCIRCLE_AREA_HARDENING=OFF"]}


def configure(command, build):
    """Seconds that one configure takes."""
    started = time.perf_counter()
    subprocess.run([*command, "-B", build], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def projects(scratch, trees):
    """(name, command) of each configure to time."""
    one = os.path.join(scratch, "one")
    os.makedirs(one)
    with open(os.path.join(one, "CMakeLists.txt"), "w", encoding="utf-8") as text:
        text.write(ONE_PROGRAM)
    with open(os.path.join(one, "main.cpp"), "w", encoding="utf-8") as text:
        text.write("int main() { return 0; }\n")
    found = [("one program", ["cmake", "-S", one])]
    for label, tree in trees:
        parent = os.path.join(scratch, f"parent-{len(found)}")
        os.makedirs(parent)
        with open(os.path.join(parent, "CMakeLists.txt"), "w", encoding="utf-8") as text:
            text.write("cmake_minimum_required(VERSION 3.25)\nproject(parent CXX)\n"
                       f"add_subdirectory({tree} circle-area)\n")
        for defaults, args in DEFAULTS.items():
            found.append((f"{label}, defaults {defaults}",
                          ["cmake", "-S", tree, "--preset", "default", *args]))
            found.append((f"{label} in a parent with no build type, defaults {defaults}",
                          ["cmake", "-S", parent, f"-DCIRCLE_AREA_STATIC={defaults}",
                           f"-DCIRCLE_AREA_HARDENING={defaults}"]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--fresh", type=int, default=11, help="fresh configures of each (11)")
    parser.add_argument("--runs", type=int, default=21, help="reconfigures of each (21)")
    parser.add_argument("--against", help="a revision to time beside this tree")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        trees = [("circle-area", TOP)]
        if arguments.against:
            tree = os.path.join(scratch, "against")
            subprocess.run(["git", "-C", TOP, "worktree", "add", "-q", "--detach", tree,
                            arguments.against], check=True)
            trees.append((f"circle-area at {arguments.against}", tree))
        try:
            timed = projects(scratch, trees)
            fresh = {name: [] for name, _ in timed}
            again = {name: [] for name, _ in timed}
            build = os.path.join(scratch, "fresh")
            for _ in range(arguments.fresh):
                for name, command in timed:
                    fresh[name].append(configure(command, build))
                    shutil.rmtree(build)
            folders = {name: os.path.join(scratch, f"again-{index}")
                       for index, (name, _) in enumerate(timed)}
            for name, command in timed:
                configure(command, folders[name])
            for _ in range(arguments.runs):
                for name, command in timed:
                    again[name].append(configure(command, folders[name]))
        finally:
            if arguments.against:
                subprocess.run(["git", "-C", TOP, "worktree", "remove", "--force", tree],
                               check=False)
    print(f"configure, seconds: the median of {arguments.fresh} fresh and {arguments.runs} "
          "unchanged; the ratio to the same with the defaults OFF, and to one program")
    for kind, figures in (("fresh", fresh), ("again", again)):
        median = {name: statistics.median(runs) for name, runs in figures.items()}
        print(f"{kind}:")
        for name, _ in timed:
            off = median.get(name.replace("defaults ON", "defaults OFF"), median[name])
            print(f"  {name:62} {median[name]:6.3f}  {median[name] / off:4.2f}x OFF  "
                  f"{median[name] / median['one program']:4.2f}x one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
