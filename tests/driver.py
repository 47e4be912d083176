#!/usr/bin/env python3
"""Runs one case of the circle-area table against a program's command line.

    driver.py [--windows] CASE -- COMMAND [ARG...]
    driver.py --list

COMMAND is the whole command line that starts the program, so an emulator
can stand in front of the executable.  --windows says that the program is a
Windows build: cases that need a POSIX host are skipped with their reason,
and its standard error ends lines with CR LF.

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import os
import select
import signal
import subprocess
import sys
import time

from cases import CASES, CLOSED, FULL, GONE, PTY

PROMPT = b"Input radius: "
RESULT = b"Area of circle is "
SKIPPED = 77
# Generous: these only stop a hung program from hanging the suite, and the
# first start under an emulator can be slow.
DEADLINE = 120


class Failure(Exception):
    pass


def expect(what, want, got):
    if want != got:
        raise Failure(f"{what}:\n  want {want!r}\n  got  {got!r}")


def closing(*fds):
    """A child set-up that closes the given descriptors."""
    def close():
        for fd in fds:
            os.close(fd)
    return close


def run_piped(cmd, case):
    """Runs the program with pipes, or with the stream the case names."""
    closed = []
    if case.stdin == CLOSED:
        stdin = {"stdin": subprocess.DEVNULL}
        closed.append(0)
    else:
        stdin = {"input": case.stdin() if callable(case.stdin) else case.stdin}

    stdout = subprocess.PIPE
    sink = None
    if case.stdout == FULL:
        sink = open("/dev/full", "wb")
        stdout = sink
    elif case.stdout == CLOSED:
        stdout = subprocess.DEVNULL
        closed.append(1)
    elif case.stdout == GONE:
        # SIGPIPE stays ignored in the child, as under a shell that ignores
        # it, so the write fails with EPIPE instead of killing the program.
        reader, writer = os.pipe()
        os.close(reader)
        sink = os.fdopen(writer, "wb")
        stdout = sink

    try:
        proc = subprocess.run(cmd, **stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=DEADLINE,
                              preexec_fn=closing(*closed) if closed else None,
                              restore_signals=case.stdout != GONE)
    finally:
        if sink:
            sink.close()
    return proc.stdout, proc.stderr, proc.returncode


def read_until(fd, done, deadline):
    """Reads a pseudo-terminal until done(seen) or the deadline."""
    seen = b""
    while not done(seen):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"timed out waiting at the terminal; it shows {seen!r}")
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the program has ended and closed its side
            chunk = b""
        if not chunk:
            return seen, True
        seen += chunk
    return seen, False


def run_terminal(cmd, case):
    """Types at the program on a pseudo-terminal, as a person would."""
    master, slave = os.openpty()
    proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    deadline = time.monotonic() + DEADLINE
    try:
        # Nothing has been typed: the prompt must already be on the screen.
        shown, ended = read_until(master, lambda s: s.endswith(PROMPT), deadline)
        expect("screen before typing", PROMPT, shown)
        if ended:
            raise Failure("the program ended before anything was typed")
        os.write(master, case.stdin)
        rest, _ = read_until(master, lambda s: False, deadline)
        status = proc.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(master)
    # The terminal echoes the typed line, Enter as CR LF; the result follows.
    echo = case.stdin.replace(b"\r", b"\r\n")
    expect("screen after typing", echo + RESULT + case.number.encode(), rest)
    return None, b"", status


def run(cmd, case, windows):
    if case.stdout == PTY:
        out, err, status = run_terminal(cmd, case)
    else:
        out, err, status = run_piped(cmd, case)
        if case.number is not None:
            expect("standard output", PROMPT + RESULT + case.number.encode(), out)
    want_err = case.stderr
    if windows:
        if case.windows_stderr is not None:
            want_err = case.windows_stderr
        want_err = want_err.replace(b"\n", b"\r\n")
    expect("standard error", want_err, err)
    if status < 0:
        raise Failure(f"killed by {signal.Signals(-status).name}")
    expect("exit status", case.status, status)


def main(argv):
    if argv == ["--list"]:
        print("\n".join(case.name for case in CASES))
        return 0
    windows = bool(argv) and argv[0] == "--windows"
    if windows:
        argv = argv[1:]
    if len(argv) < 3 or argv[1] != "--":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    name, cmd = argv[0], argv[2:]
    case = next((c for c in CASES if c.name == name), None)
    if case is None:
        print(f"no case named {name!r}", file=sys.stderr)
        return 2
    if windows and case.posix_only:
        print(f"{name}: skipped: {case.posix_only}")
        return SKIPPED
    try:
        run(cmd, case, windows)
    except Failure as failure:
        print(f"{name}: FAILED: {failure}")
        return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
