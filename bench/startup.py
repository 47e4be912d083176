#!/usr/bin/env python3
"""Measures what one run of circle-area costs, beside what it is compared with.

    startup.py PROGRAM EMPTY_DYNAMIC EMPTY_FLOOR [--sizes MB,MB,...]

A run is almost all process start and end, so the figure that counts is
valgrind's callgrind instruction count for one whole run with input 55: it
repeats exactly, however busy the machine is.  Peak memory comes from
/usr/bin/time.  Beside circle-area stand an empty program linked the
ordinary (dynamic) way, the same empty program linked as circle-area is (the
floor), and the awk one-liner a user might write instead.

Then it feeds circle-area megabytes of white space before a number, and of
digits, to show that time grows linearly with the input and memory does not.
"""

import argparse
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

AWK_DIALOGUE = ('BEGIN { printf "Input radius: "; getline r; '
                'printf "Area of circle is %.3f", 3.14 * r * r }')
MB = 1000 * 1000
GOAL = 0.55  # of the instructions of an empty dynamically linked program


def instructions(cmd, stdin):
    """Instructions executed by one run, as callgrind counts them."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          *cmd], input=stdin, capture_output=True, check=True)
    return int(re.search(rb"Collected : (\d+)", run.stderr).group(1))


def peak_and_seconds(cmd, stdin_file):
    """Peak resident memory in KiB and wall-clock seconds of one run."""
    with open(stdin_file, "rb") as stdin:
        start = time.perf_counter()
        run = subprocess.run(["/usr/bin/time", "-v", *cmd], stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        seconds = time.perf_counter() - start
    peak = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    return int(peak.group(1)), seconds


def linking(path):
    """How an ELF executable is linked, read off its header."""
    with open(path, "rb") as elf:
        head = elf.read(64)
        if head[:4] != b"\x7fELF":
            return "not ELF"
        kind = int.from_bytes(head[16:18], "little")
        phoff = int.from_bytes(head[32:40], "little")
        phentsize = int.from_bytes(head[54:56], "little")
        phnum = int.from_bytes(head[56:58], "little")
        elf.seek(phoff)
        table = elf.read(phentsize * phnum)
    types = [int.from_bytes(table[i:i + 4], "little") for i in range(0, len(table), phentsize)]
    dynamic = 3 in types  # PT_INTERP: started by the dynamic loader
    pie = kind == 3       # ET_DYN: loaded at a random address
    return {(True, True): "dynamic, PIE", (True, False): "dynamic, fixed address",
            (False, True): "static-pie", (False, False): "static, fixed address"}[(dynamic, pie)]


def machine():
    cpu = platform.processor()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            cpu = re.search(r"model name\s*: (.*)", info.read()).group(1)
    except (OSError, AttributeError):
        pass
    return f"{cpu}, {os.cpu_count()} cores, Linux {platform.release()}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("empty_dynamic")
    parser.add_argument("empty_floor")
    parser.add_argument("--sizes", default="1,10,100",
                        help="input sizes in MB for the large-input runs (default 1,10,100)")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    awk = shutil.which("awk")

    rows = [
        ("circle-area", [args.program], linking(args.program)),
        ("empty program, ordinary link", [args.empty_dynamic], linking(args.empty_dynamic)),
        ("empty program, linked as circle-area", [args.empty_floor], linking(args.empty_floor)),
        ("awk one-liner", [awk, AWK_DIALOGUE], os.path.basename(os.path.realpath(awk))),
    ]
    print(f"Machine: {machine()}")
    print("One run, input 55 (instructions: valgrind --tool=callgrind; "
          "peak memory: /usr/bin/time -v)\n")

    with tempfile.TemporaryDirectory() as scratch:
        answer = os.path.join(scratch, "55")
        with open(answer, "wb") as out:
            out.write(b"55\n")
        counts = [(name, instructions(cmd, b"55\n"), peak_and_seconds(cmd, answer)[0], how)
                  for name, cmd, how in rows]
        base = counts[1][1]
        print(f"| {'run':<38} | {'instructions':>12} | {'vs empty':>8} | {'peak KiB':>8} | {'linking':<22} |")
        print(f"|{'-' * 40}|{'-' * 13}:|{'-' * 9}:|{'-' * 9}:|{'-' * 24}|")
        for name, count, peak, how in counts:
            print(f"| {name:<38} | {count:>12,} | {count / base:>8.2f} | {peak:>8,} | {how:<22} |")
        ratio = counts[0][1] / base
        print(f"\ncircle-area costs {ratio:.2f} of the empty ordinary program "
              f"(goal: at most {GOAL}, {'met' if ratio <= GOAL else 'NOT met'})")

        print("\nLarge inputs: circle-area reading N MB before it stops\n")
        print(f"| {'input':<32} | {'seconds':>8} | {'ns/byte':>8} | {'peak KiB':>8} |")
        print(f"|{'-' * 34}|{'-' * 9}:|{'-' * 9}:|{'-' * 9}:|")
        for label, pattern, tail in (("white space, then 7", b" ", b"7\n"),
                                     ("digits", b"9", b"\n")):
            for size in sizes:
                path = os.path.join(scratch, "input")
                with open(path, "wb") as out:
                    out.write(pattern * (size * MB) + tail)
                peak, seconds = peak_and_seconds([args.program], path)
                print(f"| {f'{size} MB of {label}':<32} | {seconds:>8.3f} | "
                      f"{seconds * 1e9 / (size * MB):>8.2f} | {peak:>8,} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
