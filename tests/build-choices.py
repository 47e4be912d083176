#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds circle-area natively with each choice a user may make in their
flags, and checks that the choice stands and the program works.

    python3 tests/build-choices.py [NAME...]

Each build is in build/choices/NAME.  For each, and for each of its
configurations: the program answers 5 with the area of 5 and status 0;
readelf finds the ELF type, the link, the read-only relocations, the binding
at start and the fortified calls that the row says; the compile command
holds the fortify levels the row says and no other; configure said what the
row says, where it says something; and the tests named pass (the hardening
test always, the whole suite where the row says so).  The expectations are
written out here, not taken from what configure decided.

Needs what the tests need, and ninja-build for the multi-config row.
Prints a line for each build and configuration; exits 1 if any fails.
"""

import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Dict, List, Optional

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANITIZE = "-fsanitize=address,undefined"
# The hardening test alone, or the whole table.
HARDENING, SUITE = "^hardening$", "."


@dataclass
class Want:
    """What readelf must find in one configuration's program, and the
    fortify levels its compile command holds."""
    static: bool
    pie: bool
    relro: bool
    now: Optional[bool]   # None: nothing to bind (a static program at a fixed address)
    fortified: bool
    levels: List[str]     # the -D_FORTIFY_SOURCE=N in the compile command, in order
    tests: str = HARDENING


STATIC_PIE = dict(static=True, pie=True, relro=True, now=True)
STATIC_FIXED = dict(static=True, pie=False, relro=True, now=None)
DYNAMIC_PIE = dict(static=False, pie=True, relro=True, now=True)
OURS = ["-D_FORTIFY_SOURCE=2"]


@dataclass
class Row:
    name: str
    what: str
    want: Dict[str, Want]                 # by configuration
    args: List[str] = field(default_factory=list)
    env: Dict[str, str] = field(default_factory=dict)
    said: Optional[str] = None            # a pattern that configure's output must hold


ROWS = [
    Row("sanitizers", "a developer's sanitizers, in CXXFLAGS and LDFLAGS",
        {"Release": Want(**DYNAMIC_PIE, fortified=True, levels=OURS, tests=SUITE)},
        env=dict(CXXFLAGS=SANITIZE, LDFLAGS=SANITIZE),
        said=r"cannot link statically \(-static-pie: a program linked so does not run "
             r"\([^)]+\); -static: [^)]*cannot specify -static with -fsanitize=address\): "
             r"linking dynamically"),
    Row("lazy-norelro", "LDFLAGS asking for lazy binding and no RELRO",
        {"Release": Want(static=True, pie=True, relro=False, now=False, fortified=True,
                         levels=OURS)},
        env=dict(LDFLAGS="-Wl,-z,lazy -Wl,-z,norelro")),
    Row("no-pie", "LDFLAGS=-no-pie",
        {"Release": Want(**STATIC_FIXED, fortified=True, levels=OURS)},
        env=dict(LDFLAGS="-no-pie"),
        said=r"linking -static, not -static-pie: the flags ask for no PIE"),
    Row("pic-off", "CMAKE_POSITION_INDEPENDENT_CODE=OFF",
        {"Release": Want(**STATIC_FIXED, fortified=True, levels=OURS)},
        args=["-DCMAKE_POSITION_INDEPENDENT_CODE=OFF"]),
    Row("pic-off-dynamic", "CMAKE_POSITION_INDEPENDENT_CODE=OFF, linked dynamically",
        {"Release": Want(static=False, pie=False, relro=True, now=True, fortified=True,
                         levels=OURS)},
        args=["-DCMAKE_POSITION_INDEPENDENT_CODE=OFF", "-DCIRCLE_AREA_STATIC=OFF"]),
    Row("pie", "LDFLAGS=-pie, a dynamically linked PIE",
        {"Release": Want(**DYNAMIC_PIE, fortified=True, levels=OURS)},
        env=dict(LDFLAGS="-pie")),
    Row("build-type-none", "build type None, no flags: no optimiser, so nothing to fortify",
        {"None": Want(**STATIC_PIE, fortified=False, levels=[])},
        args=["-DCMAKE_BUILD_TYPE=None"]),
    Row("debug-fortify-2", "build type Debug with CXXFLAGS=-D_FORTIFY_SOURCE=2",
        {"Debug": Want(**STATIC_PIE, fortified=False, levels=["-D_FORTIFY_SOURCE=2"])},
        args=["-DCMAKE_BUILD_TYPE=Debug"], env=dict(CXXFLAGS="-D_FORTIFY_SOURCE=2")),
    Row("unfortified-unprotected", "CXXFLAGS taking the fortify level and stack protection away",
        {"Release": Want(**STATIC_PIE, fortified=False, levels=[])},
        env=dict(CXXFLAGS="-U_FORTIFY_SOURCE -fno-stack-protector")),
    Row("hardening-off", "-DCIRCLE_AREA_HARDENING=OFF: the toolchain's own defaults",
        {"Release": Want(static=True, pie=True, relro=True, now=False, fortified=False,
                         levels=[])},
        args=["-DCIRCLE_AREA_HARDENING=OFF"]),
    Row("clang", "Clang, whose C++ snprintf glibc cannot fortify",
        {"Release": Want(**STATIC_PIE, fortified=False, levels=[])},
        args=["-DCMAKE_CXX_COMPILER=clang++"]),
    # Each configuration's own flags: level 3 in Release's, sanitizers in
    # Debug's, nothing in RelWithDebInfo's.
    Row("multi-config", "Ninja Multi-Config, each configuration with flags of its own",
        {"Debug": Want(**DYNAMIC_PIE, fortified=False, levels=[], tests=SUITE),
         "Release": Want(**STATIC_PIE, fortified=True, levels=["-D_FORTIFY_SOURCE=3"],
                         tests=SUITE),
         "RelWithDebInfo": Want(**STATIC_PIE, fortified=True, levels=OURS, tests=SUITE)},
        args=["-G", "Ninja Multi-Config",
              "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -D_FORTIFY_SOURCE=3",
              f"-DCMAKE_CXX_FLAGS_DEBUG=-g {SANITIZE}",
              f"-DCMAKE_EXE_LINKER_FLAGS_DEBUG={SANITIZE}"],
        said=r"circle-area Debug: cannot link statically .*: linking dynamically"),
]


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=False, capture_output=True, text=True, **kwargs)


def elf(program):
    """What readelf finds: static, pie, relro, now (None: no dynamic
    section), fortified."""
    out = run(["readelf", "-W", "-h", "-l", "-d", "-s", program]).stdout
    dynamic = "Dynamic section" in out
    return dict(static="Requesting program interpreter" not in out,
                pie=re.search(r"^\s*Type:\s+DYN\b", out, re.M) is not None,
                relro=re.search(r"^\s*GNU_RELRO\s", out, re.M) is not None,
                now=re.search(r"\((?:FLAGS|FLAGS_1)\)[^\n]*\bNOW\b", out) is not None
                if dynamic else None,
                fortified="__snprintf_chk" in out)


def check(row, config, build, configured, environment):
    want = row.want[config]
    problems = []
    built = run(["cmake", "--build", build, "--config", config, "--verbose"], env=environment)
    if built.returncode:
        return [f"does not build:\n{(built.stdout + built.stderr)[-3000:]}"], ""
    line = next((line for line in built.stdout.splitlines()
                 if "src/circle-area.cpp" in line and " -c " in line
                 and "circle-area.dir" in line), None)
    if line is None:
        problems.append("the build shows no compile command of circle-area")
    else:
        levels = re.findall(r"-D_FORTIFY_SOURCE=\d+", line)
        if levels != want.levels:
            problems.append(f"compiled with {levels or 'no fortify level'}, want {want.levels}")
    sub = config if len(row.want) > 1 else ""
    program = os.path.join(build, sub, "circle-area")
    answer = run([program], input="5", env=environment)
    if (answer.stdout, answer.returncode) != ("Input radius: Area of circle is 78.500", 0):
        problems.append(f"answers 5 with {answer.stdout!r}, status {answer.returncode}, "
                        f"{answer.stderr[-500:]!r}")
    got = elf(program)
    for fact in ("static", "pie", "relro", "now", "fortified"):
        if got[fact] != getattr(want, fact):
            problems.append(f"{fact}: {got[fact]}, want {getattr(want, fact)}")
    tested = run(["ctest", "--test-dir", build, "-C", config, "-j2", "--output-on-failure",
                  "--no-tests=error", "-R", want.tests], env=environment)
    summary = re.search(r"\d+% tests passed, \d+ tests? failed out of \d+", tested.stdout)
    if tested.returncode:
        problems.append(f"tests fail:\n{tested.stdout[-3000:]}")
    if row.said and not re.search(row.said, configured):
        problems.append(f"configure did not say /{row.said}/; it said:\n"
                        + "\n".join(l for l in configured.splitlines() if "circle-area" in l))
    facts = ", ".join(f"{fact} {value}" for fact, value in got.items())
    return problems, f"{facts}; {summary.group(0) if summary else 'no tests'}"


def main(names):
    unknown = [name for name in names if name not in {row.name for row in ROWS}]
    if unknown:
        sys.exit(f"build-choices: no row {', '.join(unknown)}; "
                 f"known: {', '.join(row.name for row in ROWS)}")
    failed = 0
    for row in ROWS:
        if names and row.name not in names:
            continue
        build = os.path.join(TOP, "build", "choices", row.name)
        shutil.rmtree(build, ignore_errors=True)
        environment = dict(os.environ, **row.env)
        # The tests of a sanitized build run as the sanitizers preset runs them.
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        configured = run(["cmake", "-S", TOP, "-B", build, "-DBUILD_TESTING=ON", *row.args],
                         env=environment)
        if configured.returncode:
            print(f"{row.name}: FAILED: configure:\n{configured.stdout}{configured.stderr}")
            failed += 1
            continue
        for config in row.want:
            problems, seen = check(row, config, build, configured.stdout, environment)
            if problems:
                failed += 1
                print(f"{row.name} {config}: FAILED ({row.what}):\n  " + "\n  ".join(problems))
            else:
                print(f"{row.name} {config}: passed ({row.what}): {seen}")
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
