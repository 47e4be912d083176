#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times circle-area's configure beside that of a project of one program, in
one run, so that both meet the same machine at the same moment.

    python3 bench/configure.py [--runs N] [--against REVISION]

Fresh: the default preset configured into an empty folder (each
configuration decided: probes built, run and read), against the one-program
project configured into an empty folder.  Again: an unchanged reconfigure of
each, the two taken in turn, N times (the decision is kept, so no probe is
built).  Each figure is the median of its runs, in seconds of wall time, and
the ratio to the one-program project's.  With --against, a commit of this
repository (e.g. an older main) is timed the same way, in a worktree of its
own, beside this tree.  Figures only: nothing here passes or fails.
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


def configure(source, build, preset):
    """Seconds that one configure takes."""
    command = ["cmake", "--preset", "default", "-B", build] if preset else ["cmake", "-S", source,
                                                                            "-B", build]
    started = time.perf_counter()
    subprocess.run(command, cwd=source, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=21, help="reconfigures of each (21)")
    parser.add_argument("--against", help="a revision to time beside this tree")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        one = os.path.join(scratch, "one")
        os.makedirs(one)
        with open(os.path.join(one, "CMakeLists.txt"), "w", encoding="utf-8") as text:
            text.write(ONE_PROGRAM)
        with open(os.path.join(one, "main.cpp"), "w", encoding="utf-8") as text:
            text.write("int main() { return 0; }\n")
        projects = [("one program", one, False), ("circle-area", TOP, True)]
        if arguments.against:
            tree = os.path.join(scratch, "against")
            subprocess.run(["git", "-C", TOP, "worktree", "add", "-q", "--detach", tree,
                            arguments.against], check=True)
            projects.append((f"circle-area at {arguments.against}", tree, True))
        try:
            fresh = {name: [] for name, _, _ in projects}
            again = {name: [] for name, _, _ in projects}
            for run in range(3):
                for name, source, preset in projects:
                    build = os.path.join(scratch, f"build-{len(fresh[name])}-{run}-{id(source)}")
                    fresh[name].append(configure(source, build, preset))
                    shutil.rmtree(build)
            builds = {name: os.path.join(scratch, f"again-{index}")
                      for index, (name, _, _) in enumerate(projects)}
            for name, source, preset in projects:
                configure(source, builds[name], preset)
            for _ in range(arguments.runs):
                for name, source, preset in projects:
                    again[name].append(configure(source, builds[name], preset))
        finally:
            if arguments.against:
                subprocess.run(["git", "-C", TOP, "worktree", "remove", "--force", tree],
                               check=False)
        base = {kind: statistics.median(figures["one program"])
                for kind, figures in (("fresh", fresh), ("again", again))}
        print(f"configure, median of 3 fresh and {arguments.runs} unchanged, seconds "
              "(ratio to the one-program project's):")
        for name, _, _ in projects:
            print(f"  {name:40} fresh {statistics.median(fresh[name]):6.3f} "
                  f"({statistics.median(fresh[name]) / base['fresh']:4.1f}x)   "
                  f"again {statistics.median(again[name]):6.3f} "
                  f"({statistics.median(again[name]) / base['again']:4.1f}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
