#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures what a run of circle-area costs, beside what it is compared with.

    bench.py PROGRAM EMPTY_DYNAMIC EMPTY_FLOOR READ_LOOP [--kernel-floor FLOOR]
             [--sizes MB,MB,...] [--runs N]

Start-up: one whole run with input 55, of circle-area and of the programs it
is compared with: an empty program linked the ordinary (dynamic) way, the same
empty program linked as circle-area is (the C runtime's floor), a program that
makes one system call and no more (the kernel's floor) and the awk one-liner a
user might write instead.  Each is counted by valgrind's callgrind, which
repeats exactly however busy the machine is, and timed as the median of many
runs started directly, not through a shell.  Both are given as ratios to the
empty ordinary program measured in the same run.

Large inputs: circle-area, a plain loop that reads in 64 KiB blocks and does
nothing else, and cat, each reading the same N MB from a file and from a pipe,
as ns per byte and as a ratio to the plain loop, with peak memory.

Every program starts with the same small environment, ENVIRONMENT below: the
C library's start-up scans the environment, so a larger one costs more.
"""

import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

AWK_DIALOGUE = ('BEGIN { printf "Input radius: "; getline r; '
                'printf "Area of circle is %.3f", 3.14 * r * r }')
MB = 1000 * 1000
GOAL = 0.55  # of the instructions of an empty dynamically linked program
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
TIME = "/usr/bin/time"
LARGE_RUNS = 5


def need(tool, package):
    if not shutil.which(tool):
        sys.exit(f"bench: {tool} is needed (Debian package {package})")


def instructions(cmd, stdin):
    """Instructions executed by one run, as callgrind counts them."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          *cmd], input=stdin, capture_output=True, check=True, env=ENVIRONMENT)
    return int(re.search(rb"Collected : (\d+)", run.stderr).group(1))


def peak_kib(cmd, stdin_path, writer=None):
    """Peak resident memory of one run, in KiB, as GNU time reads it.

    A process's peak counts the one it was forked from, so the program is
    forked from time, which is small, and not from this script."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        wall([TIME, "-f", "%M", "-o", report.name, *cmd], stdin_path, writer)
        return int(report.read().split()[-1])


def wall(cmd, stdin_path, writer=None):
    """Wall-clock seconds of one run, started directly, output discarded.

    With a writer, standard input is a pipe from that command, which is
    started first and reads stdin_path."""
    with open(stdin_path, "rb") as source, open(os.devnull, "wb") as null:
        feeder = None
        if writer:
            reader, end = os.pipe()
            start = time.perf_counter()
            feeder = subprocess.Popen(writer, stdin=source, stdout=end, env=ENVIRONMENT)
            os.close(end)
            stdin = reader
        else:
            start = time.perf_counter()
            stdin = source.fileno()
        pid = os.posix_spawn(cmd[0], cmd, ENVIRONMENT,
                             file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0),
                                           (os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        os.waitpid(pid, 0)
        seconds = time.perf_counter() - start
        if feeder:
            os.close(reader)
            feeder.wait()
    return seconds


def median_wall(cmd, stdin_path, runs, writer=None):
    return statistics.median(wall(cmd, stdin_path, writer) for _ in range(runs))


def linking(path):
    """How an ELF executable is linked, read off its header."""
    with open(path, "rb") as elf:
        head = elf.read(64)
        if head[:4] != b"\x7fELF" or head[4] != 2:
            return "not a 64-bit ELF file"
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


def table(header, rows):
    """Prints a Markdown table; numbers are right-aligned."""
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
    numeric = [all(re.fullmatch(r"[\d,.]+", str(row[i])) for row in rows)
               for i in range(len(header))]
    def line(cells):
        return "| " + " | ".join(str(c).rjust(w) if n else str(c).ljust(w)
                                 for c, w, n in zip(cells, widths, numeric)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 1) + (":" if n else "-")
                         for w, n in zip(widths, numeric)) + "|")
    for row in rows:
        print(line(row))


def start_up(args, scratch):
    awk = shutil.which("awk")
    rows = [("circle-area", [args.program], linking(args.program)),
            ("empty program, ordinary link", [args.empty_dynamic],
             linking(args.empty_dynamic)),
            ("empty program, linked as circle-area", [args.empty_floor],
             linking(args.empty_floor))]
    if args.kernel_floor:
        rows.append(("one write(2), no C library", [args.kernel_floor],
                     linking(args.kernel_floor)))
    rows.append(("awk one-liner", [awk, AWK_DIALOGUE], os.path.basename(os.path.realpath(awk))))

    answer = os.path.join(scratch, "55")
    with open(answer, "wb") as out:
        out.write(b"55\n")
    counts = [instructions(cmd, b"55\n") for _, cmd, _ in rows]
    # Interleaved, so that a busy moment of the machine falls on all rows.
    samples = [[] for _ in rows]
    for _ in range(args.runs):
        for i, (_, cmd, _) in enumerate(rows):
            samples[i].append(wall(cmd, answer))
    medians = [statistics.median(sample) for sample in samples]
    peaks = [peak_kib(cmd, answer) for _, cmd, _ in rows]

    print(f"One run, input 55: instructions (valgrind --tool=callgrind) and the median wall "
          f"time of {args.runs} runs, each also as a ratio to the empty ordinary program; "
          f"peak memory (GNU time)\n")
    table(["run", "instructions", "ratio", "median µs", "ratio", "peak KiB", "linking"],
          [(name, f"{count:,}", f"{count / counts[1]:.2f}", f"{median * 1e6:.0f}",
            f"{median / medians[1]:.2f}", f"{peak:,}", how)
           for (name, _, how), count, median, peak in zip(rows, counts, medians, peaks)])
    ratio = counts[0] / counts[1]
    print(f"\ncircle-area costs {ratio:.2f} of the empty ordinary program in instructions "
          f"(goal: at most {GOAL}, {'met' if ratio <= GOAL else 'NOT met'}) and "
          f"{medians[0] / medians[1]:.2f} of it in wall time; its own work, above the "
          f"empty program linked as it is, is {counts[0] - counts[2]:,} instructions.")


def large_inputs(args, scratch):
    print(f"\nLarge inputs: N MB of white space, then 7 (circle-area reads it all); wall time "
          f"is the median of {LARGE_RUNS} runs, the ratio is to the plain read loop on the "
          f"same input\n")
    cat = shutil.which("cat")
    programs = [("circle-area", [args.program]), ("plain 64 KiB read loop", [args.read_loop]),
                ("cat", [cat])]
    rows = []
    for size in args.sizes:
        path = os.path.join(scratch, "input")
        with open(path, "wb") as out:
            out.write(b" " * (size * MB) + b"7\n")
        for source, writer in (("file", None), ("pipe", [cat])):
            times = [median_wall(cmd, path, LARGE_RUNS, writer) for _, cmd in programs]
            for (name, cmd), seconds in zip(programs, times):
                rows.append((f"{size} MB", source, name, f"{seconds * 1e3:.1f}",
                             f"{seconds * 1e9 / (size * MB):.3f}", f"{seconds / times[1]:.2f}",
                             f"{peak_kib(cmd, path, writer):,}"))
    table(["input", "from", "program", "ms", "ns/byte", "ratio", "peak KiB"], rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("empty_dynamic")
    parser.add_argument("empty_floor")
    parser.add_argument("read_loop")
    parser.add_argument("--kernel-floor", help="a program that only writes one byte")
    parser.add_argument("--sizes", default="1,10,100", type=lambda s: [int(n) for n in s.split(",")],
                        help="input sizes in MB for the large-input runs (default 1,10,100)")
    parser.add_argument("--runs", default=300, type=int,
                        help="runs of each program for the start-up medians (default 300)")
    args = parser.parse_args()
    need("valgrind", "valgrind")
    need(TIME, "time")
    need("awk", "mawk")

    print(f"Machine: {machine()}")
    print(f"Environment of every run: {' '.join(f'{k}={v}' for k, v in ENVIRONMENT.items())}\n")
    with tempfile.TemporaryDirectory() as scratch:
        start_up(args, scratch)
        large_inputs(args, scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
