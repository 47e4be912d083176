#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts known faults into a copy of the program, one at a time, and runs the
native test suite against each: a fault that passes every test is one the
suite would not notice.

    python3 tests/mutants.py [NAME...]

Each fault is a small edit of src/circle-area.cpp.  The copy of the tree and
its build are in build/mutants; the tree itself is never touched.  Prints,
for each fault, the tests that fail, or NOT CAUGHT; exits 1 if any fault
passes.  It takes about 25 seconds a fault.  Not part of CI: it is how the
table is checked when it, or the reading code, changes.
"""

import os
import re
import shutil
import subprocess
import sys

# name: (what the program would then do, the text in the source, its replacement)
FAULTS = {
    "busy-wait": ("a non-blocking standard input is waited on by spinning",
                  "(void)poll(&ready, 1, -1);", "(void)ready;"),
    "end-forgotten": ("the end of input is read again after it is seen",
                      "in.ended = got <= 0;", "in.ended = got < 0;"),
    "inner-zero": ("the digit 0 is not taken after the first digit",
                   "static_cast<unsigned char>(c - '0') <= 9;",
                   "static_cast<unsigned char>(c - '1') <= 8;"),
    "limit-taken-as-exact": ("a number that goes on past 2147483647 is taken as exact",
                             "(c)) && magnitude <= limit", "(c)) && magnitude < limit"),
    "surplus-digits-left": ("the digits past a clamped number are left unread",
                            "skip(in, is_digit); // the rest", "// the rest"),
    "chunk-past-read": ("runs are tested in chunks past the end of the last read",
                        "while (in.end - at >= chunk)", "while (in.block.size() - at >= chunk)"),
    "chunk-one-long": ("a chunk's test counts one byte more than the chunk",
                       "i < chunk; ++i", "i <= chunk; ++i"),
    "chunk-mixed-skipped": ("a chunk holding a byte of another kind is jumped over",
                            "if (passed != chunk)", "if (passed < chunk - 1)"),
    "byte-past-end": ("the byte just past the end of the read counts",
                      "while (at < in.end && is(", "while (at <= in.end && is("),
    "chunk-one-short": ("a chunk is tested when one byte fewer than it is left",
                        "while (in.end - at >= chunk)", "while (in.end - at + 1 >= chunk)"),
}


def run(*cmd, **kwargs):
    return subprocess.run(cmd, check=False, text=True, capture_output=True, **kwargs)


def main(names):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    unknown = [name for name in names if name not in FAULTS]
    if unknown:
        sys.exit(f"mutants: no fault named {', '.join(unknown)}; known: {', '.join(FAULTS)}")
    work = os.path.join(top, "build", "mutants")
    shutil.rmtree(work, ignore_errors=True)
    files = run("git", "ls-files", cwd=top).stdout.split()
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        shutil.copy2(os.path.join(top, name), os.path.join(work, name))
    source = os.path.join(work, "src", "circle-area.cpp")
    with open(source, encoding="utf-8") as text:
        original = text.read()
    configured = run("cmake", "--preset", "tests", cwd=work)
    if configured.returncode:
        sys.exit(configured.stdout + configured.stderr)

    escaped = []
    for name in names or FAULTS:
        what, old, new = FAULTS[name]
        if original.count(old) != 1:
            sys.exit(f"mutants: {name}: {old!r} is not in the source exactly once")
        with open(source, "w", encoding="utf-8") as text:
            text.write(original.replace(old, new))
        built = run("cmake", "--build", "--preset", "tests", cwd=work)
        if built.returncode:
            print(f"{name}: does not compile\n{(built.stdout + built.stderr)[-2000:]}")
            escaped.append(name)
            continue
        tested = run("ctest", "--preset", "tests", cwd=work)
        failed = re.findall(r" - (\S+) \((?:Failed|Timeout)\)", tested.stdout)
        if tested.returncode and failed:
            print(f"{name} ({what}): caught by {', '.join(failed)}")
        else:
            print(f"{name} ({what}): NOT CAUGHT")
            escaped.append(name)
        sys.stdout.flush()
    return 1 if escaped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
