#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares what circle-area reads with what the platform's own scanf("%d")
reads, over a seeded, generated set of inputs.

    differential.py [--seed N] [--inputs N] -- REFERENCE [ARG...] -- PROGRAM [ARG...]

REFERENCE is scanf-reference, built by the same toolchain, and PROGRAM is
circle-area; an emulator may stand in front of either.  Each input is a
file: both programs must leave its offset at the same byte.  Where scanf's
result is defined (a number was converted and it fits an int), circle-area
must print the area of that number and end with status 0; where it is not,
with status 1.  Every third input is also fed to circle-area through a pipe
in pieces, cut at random, which must give the same output and status.

Exit status: 0 all agree, 1 some differ.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import time

# The driver and the table are imported, not run: no compiled copies of
# them in the source tree.
sys.dont_write_bytecode = True
from driver import (DEADLINE, PROMPT, RESULT, WINE_RETRIES, Failure,  # noqa: E402
                    feed_pieces, kill, run_again, wait, wine_not_started)
from cases import PIECE  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1
WHITE = b" \t\n\v\f\r"
BLOCK = 65536
# Run lengths around the edges that the program's reading works in: its
# 128-byte chunks and its 64 KiB reads.
EDGES = (0, 1, 2, 127, 128, 129, 255, 256, 257, BLOCK - 1, BLOCK, BLOCK + 1)
SHOWN = 5  # disagreements printed in full


def single(x):
    """x rounded to IEEE binary32."""
    return struct.unpack("f", struct.pack("f", x))[0]


def area(radius):
    """(pi * r) * r with each product rounded to float, as "%.3f" prints it."""
    r = single(float(radius))
    return b"%.3f" % single(single(single(3.14) * r) * r)


def generate(rng):
    """One input: white space, maybe something that is not a number, a sign,
    zeros, digits, and whatever follows, in runs that often end at or next to
    a chunk's or a read's edge."""
    def length():
        return rng.choice(EDGES) if rng.random() < 0.6 else rng.randrange(0, 400)

    def run(alphabet, n):
        return bytes(rng.choices(alphabet, k=n))

    white = run(WHITE, length()) if rng.random() < 0.5 else b" " * length()
    junk = rng.choice([b"x", b"\x00", b"\xa0", b"\x1a", b".5", b"+-", b"- ", b"--"]) \
        if rng.random() < 0.1 else b""
    sign = rng.choices([b"", b"+", b"-"], weights=[6, 1, 3])[0]
    zeros = b"0" * length() if rng.random() < 0.3 else b""
    kind = rng.random()
    if kind < 0.5:
        digits = str(rng.randrange(0, 10 ** rng.randrange(1, 11))).encode()
    elif kind < 0.75:
        digits = rng.choice([b"2147483647", b"2147483648", b"2147483649", b"4294967296",
                             b"9999999999", b"1000000000"]) + run(b"0123456789", rng.randrange(0, 3))
    elif kind < 0.9:
        digits = run(b"0123456789", length())
    else:
        digits = b""
    number = white + junk + sign + zeros + digits
    # Now and then move the number's end to an edge, or just beside one.
    if rng.random() < 0.3:
        edge = rng.choice([128, 256, BLOCK, 2 * BLOCK]) + rng.choice([-1, 0, 1])
        if edge > len(number):
            number = b" " * (edge - len(number)) + number
    end = rng.choice([b"", b"\n", b" ", b"x", b".5", b"\x00", b"\xff", b"\x1a", b"\r\n"])
    tail = rng.choice([b"", b" " * length(), run(WHITE, length()), run(b"0123456789", length()),
                       bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))])
    return number + end + tail


def pieces(rng, data):
    """The input cut at a few random places, often at a chunk's edge."""
    cuts = set()
    for _ in range(rng.randrange(1, 6)):
        if data:
            cut = rng.randrange(len(data))
            cuts.add(cut - cut % 128 + rng.choice([-1, 0, 1]) if rng.random() < 0.5 else cut)
    cuts = sorted(c for c in cuts if 0 < c < len(data))
    return PIECE.join(data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)]))


def in_range(text):
    """Whether the number that scanf converted from text fits an int."""
    digits = text.lstrip(WHITE)
    negative = digits.startswith(b"-")
    digits = digits.lstrip(b"+-").lstrip(b"0")
    return len(digits) <= 10 and INT_MIN <= (-1 if negative else 1) * int(digits or b"0") <= INT_MAX


def run(cmd, stdin, started=None):
    """A command's output, status and standard error (Wine's words among
    them, where Wine runs it) with stdin as its standard input;
    started(proc, deadline), if given, is called once the command runs."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen(cmd, stdin=stdin, stdout=out, stderr=errors,
                                start_new_session=True)
        try:
            deadline = time.monotonic() + DEADLINE
            if started is not None:
                started(proc, deadline)
            status = wait(proc, deadline)
        finally:
            kill(proc)
        out.seek(0)
        errors.seek(0)
        return out.read(), status, errors.read()


def started(what, attempt, retried):
    """What attempt() gives: output, status, standard error, and more.  Where
    Wine shows that it did not start the program, and only there, attempt()
    is run again, each time said and added to retried, at most the driver's
    number of times."""
    result = attempt()
    for retry in range(1, WINE_RETRIES + 1):
        words = wine_not_started(result[1], result[0], result[2])
        if not words:
            break
        run_again(what, words, retry)
        retried.append(what)
        result = attempt()
    return result


def from_file(what, cmd, path, retried):
    """A command's output, status and standard error with the file on
    standard input, and the offset it left there."""
    def attempt():
        with open(path, "rb") as stdin:
            out, status, errors = run(cmd, stdin)
            return out, status, errors, os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    return started(what, attempt, retried)


def from_reference(what, cmd, path, retried):
    """What scanf converted from the file: the count, the value and the bytes
    it took.  Raises Failure, saying what the reference did instead: it
    always prints its line."""
    said, status, errors, _ = from_file(what, cmd, path, retried)
    try:
        converted, value, taken = (int(word) for word in said.split())
    except ValueError:
        raise Failure(f"the reference printed {said!r}, status {status}, "
                      f"errors {errors[-500:]!r}") from None
    return converted, value, taken


def from_pieces(what, cmd, data, retried):
    """The program's output, status and standard error with the input fed to
    a pipe in pieces."""
    def attempt():
        reader, feed = os.pipe()

        def fill(proc, deadline):
            os.close(reader)
            try:
                feed_pieces(feed, data, proc, deadline)
            finally:
                os.close(feed)
        return run(cmd, reader, fill)
    return started(what, attempt, retried)


def describe(data):
    return f"{len(data)} bytes, {data[:40]!r}{'...' if len(data) > 40 else ''}"


def main(argv):
    seed, count = 1, 240
    while argv and argv[0] != "--":
        option, value = argv[0], argv[1]
        if option == "--seed":
            seed = int(value)
        elif option == "--inputs":
            count = int(value)
        else:
            sys.exit(__doc__.strip())
        argv = argv[2:]
    if argv.count("--") != 2:
        sys.exit(__doc__.strip())
    split = argv.index("--", 1)
    reference, program = argv[1:split], argv[split + 1:]

    rng = random.Random(seed)
    differ, retried = [], []
    shapes = {"in range": 0, "out of range": 0, "no number": 0, "also in pieces": 0}
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "input")
        for i in range(count):
            data = generate(rng)
            cut = pieces(rng, data) if i % 3 == 0 else None
            with open(path, "wb") as stdin:
                stdin.write(data)
            try:
                # Its own stdio reads ahead: what it took is what ftell says.
                converted, value, scanf_taken = from_reference(
                    f"against scanf, input {i}: the reference", reference, path, retried)
                out, status, errors, taken = from_file(f"against scanf, input {i}", program,
                                                       path, retried)
            except Failure as failure:
                differ.append((i, data, [str(failure)]))
                continue
            problems = []
            if taken != scanf_taken:
                problems.append(f"took {taken} bytes, scanf {scanf_taken}")
            defined = converted == 1 and in_range(data[:scanf_taken])
            shapes["in range" if defined else "no number" if converted != 1
                   else "out of range"] += 1
            shapes["also in pieces"] += cut is not None
            if defined and (out, status) != (PROMPT + RESULT + area(value), 0):
                problems.append(f"printed {out!r} with status {status}, "
                                f"scanf read {value}")
            if not defined and status != 1:
                problems.append(f"status {status}, but scanf converted {converted} "
                                f"({data[:scanf_taken][-20:]!r})")
            if cut is not None:
                try:
                    *piecewise, piecewise_errors = from_pieces(
                        f"against scanf, input {i} in pieces", program, cut, retried)
                except Failure as failure:
                    piecewise, piecewise_errors = [str(failure), None], b""
                if tuple(piecewise) != (out, status):
                    problems.append(f"in {cut.count(PIECE) + 1} pieces through a pipe: "
                                    f"{tuple(piecewise)!r}, from the file {(out, status)!r}")
                    if piecewise_errors:
                        problems.append(f"its standard error in pieces: {piecewise_errors!r}")
            if problems and wine_not_started(status, out, errors):
                problems.insert(0, f"Wine did not start the program in {WINE_RETRIES + 1} runs")
            if problems and errors:
                problems.append(f"its standard error from the file: {errors[-3000:]!r}")
            if problems:
                differ.append((i, data, problems))
    for i, data, problems in differ[:SHOWN]:
        print(f"input {i} ({describe(data)}):\n  " + "\n  ".join(problems))
    print(f"seed {seed}: {count} inputs ({', '.join(f'{n} {k}' for k, n in shapes.items())}): "
          f"{count - len(differ)} agree with scanf, {len(differ)} differ"
          + (f"; {len(retried)} runs again where Wine did not start a program" if retried
             else ""))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
