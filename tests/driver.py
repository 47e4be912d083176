#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one case of the circle-area table against a program's command line.

    driver.py [--windows] [--memory] CASE -- COMMAND [ARG...]
    driver.py --list

COMMAND is the whole command line that starts the program, so an emulator
can stand in front of the executable.  --windows says that the program is a
Windows build: cases that need a POSIX host are skipped with their reason,
and its standard error ends lines with CR LF.  --memory says that COMMAND is
the program itself, so its peak memory is its own and can be checked.

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import dataclasses
import fcntl
import os
import platform
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

from cases import (CASES, CLOSED, Case, FILE, FULL, GONE, GONE_SIGNALLED, HANGUP, LIMITED,
                   NONBLOCKING, PAUSE, PIECE, PTY, STUFFED)

PROMPT = b"Input radius: "
RESULT = b"Area of circle is "
SKIPPED = 77
# Generous: these only stop a hung program from hanging the suite, and the
# first start under an emulator can be slow.
DEADLINE = 120
# How long a person at a Windows console takes before typing.
TYPING_PAUSE = 1
# A program that holds its prompt back waits for input that never comes.
PROMPT_DEADLINE = 20
# Long enough that a program which took the pause for the end of its input
# would have finished in it.
PAUSE_SECONDS = 1.5
# The share of a pause that a program waiting for input may spend on the
# processor: far below what a program spinning in a loop takes.
IDLE_SHARE = 0.2
# A program that has all its input, typed at a terminal, ends within this.
END_DEADLINE = 30
# What the megabyte cases may add to the peak memory of a run with a short
# input: far below the 16 MiB they feed, which a program keeping its input
# would need.
MEMORY_GROWTH_KIB = 2048
TIME = "/usr/bin/time"
# ulimit -f for the case that writes past it: less than the output.
FILE_SIZE_LIMIT = 20
# read(2) as /proc/PID/syscall numbers it on the machine running the tests.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63", "riscv64": "63"}.get(platform.machine(), "0")


class Failure(Exception):
    pass


def expect(what, want, got):
    if want != got:
        if len(want) > 200 or len(got) > 200:
            want, got = f"{len(want)} bytes {want[:60]!r}...", f"{len(got)} bytes {got[:60]!r}..."
        raise Failure(f"{what}:\n  want {want!r}\n  got  {got!r}")


def child_setup(closed, file_size):
    """What the child does before it starts the program: close descriptors,
    limit the size of the files it writes (ulimit -f)."""
    def setup():
        for fd in closed:
            os.close(fd)
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
    return setup if closed or file_size is not None else None


def read_until(fd, done, deadline):
    """Reads a descriptor until done(seen), its end, or the deadline."""
    seen = b""
    while not done(seen):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"timed out waiting for the program; it wrote {seen!r}")
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: the program has ended and closed its terminal
            chunk = b""
        if not chunk:
            return seen, True
        seen += chunk
    return seen, False


def unread(fd):
    """How many bytes written to a pipe are still in it."""
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, bytes(4)), sys.byteorder)


def cpu_seconds(pid):
    """The processor time a running process has used, all its threads."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def feed_pieces(feed, data, proc, deadline):
    """Writes the input to the pipe piece by piece: each piece once the program
    has taken everything before it, so that each read of the program gets one
    piece; after a PAUSE, only once it has waited a while with nothing to read,
    and spent next to no processor time on that."""
    for part in re.split(b"(" + re.escape(PIECE) + b"|" + re.escape(PAUSE) + b")", data):
        if part in (PIECE, PAUSE):
            while unread(feed) and proc.poll() is None:
                if time.monotonic() > deadline:
                    raise Failure("the program stopped reading its input")
                time.sleep(0.005)
            if part == PAUSE:
                before = cpu_seconds(proc.pid)
                time.sleep(PAUSE_SECONDS)
                after = cpu_seconds(proc.pid)
                if before is not None and after is not None and proc.poll() is None \
                        and after - before > IDLE_SHARE * PAUSE_SECONDS:
                    raise Failure(f"waiting {PAUSE_SECONDS} s for input took "
                                  f"{after - before:.2f} s of processor time")
            continue
        try:
            os.write(feed, part)
        except BrokenPipeError:  # it stopped reading before the end
            break


def blocked_in_read(pid):
    """Whether the process sleeps in read(2), as /proc shows it."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/syscall", encoding="ascii") as call:
            number = call.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and number == READ_SYSCALL


class Collector(threading.Thread):
    """Reads a pipe to its end in the background."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd, self.data = fd, b""

    def run(self):
        while chunk := os.read(self.fd, 65536):
            self.data += chunk
        os.close(self.fd)


def wait(proc, deadline):
    """The program's exit status, once it has ended by the deadline."""
    try:
        return proc.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end; it still waits for something") from None


def kill(proc):
    """Ends a program that is still running, with its whole process group."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def run_streams(cmd, case, windows):
    """Runs the program on the streams the case names; returns its output."""
    parent, child, preexec, after = [], {}, [], []
    feed = terminal = scratch = None

    # Standard input.
    data = case.stdin() if callable(case.stdin) else case.stdin
    if case.stdin == CLOSED:
        child["stdin"] = subprocess.DEVNULL
        preexec.append(0)
    elif case.via == FILE:
        scratch = tempfile.TemporaryFile()
        scratch.write(data)
        scratch.seek(0)
        parent.append(scratch)
        child["stdin"] = scratch
    elif case.via in (PTY, HANGUP):
        master, slave = os.openpty()
        if windows:
            # Ctrl+Z ends a Windows program's input, but a Unix terminal
            # takes it for its suspend key; a person frees it first with
            # `stty susp undef`.
            modes = termios.tcgetattr(slave)
            modes[6][termios.VSUSP] = os.fpathconf(slave, "PC_VDISABLE")
            termios.tcsetattr(slave, termios.TCSANOW, modes)
        if case.via == HANGUP:
            tty.setraw(slave)
            os.write(master, data)  # waits in the raw terminal until read
        child["stdin"] = slave
        after.append(slave)
        terminal = os.fdopen(master, "r+b", buffering=0)
        parent.append(terminal)
    else:
        reader, writer = os.pipe()
        if case.via == NONBLOCKING:
            os.set_blocking(reader, False)
        child["stdin"] = reader
        after.append(reader)
        feed = writer

    # Standard output.
    stdout_pipe = None
    stuffed = 0
    if case.stdout == FULL:
        sink = open("/dev/full", "wb")
        parent.append(sink)
        child["stdout"] = sink
    elif case.stdout == CLOSED:
        child["stdout"] = subprocess.DEVNULL
        preexec.append(1)
    elif case.stdout == LIMITED:
        sink = tempfile.TemporaryFile()
        parent.append(sink)
        child["stdout"] = sink
    elif case.stdout in (GONE, GONE_SIGNALLED):
        reader, writer = os.pipe()
        os.close(reader)
        child["stdout"] = writer
        after.append(writer)
    else:
        reader, writer = os.pipe()
        if case.stdout == STUFFED:
            os.set_blocking(writer, False)
            try:
                while True:
                    stuffed += os.write(writer, b"x" * 65536)
            except BlockingIOError:
                pass
        child["stdout"] = writer
        after.append(writer)
        stdout_pipe = reader

    # SIGPIPE stays ignored in the child when its reader is gone, as under a
    # shell that ignores it, so the write fails with EPIPE instead of
    # killing the program; elsewhere the signals are as a shell leaves them.
    # A group of its own, so that a hung program is killed with whatever
    # stands in front of it (GNU time, an emulator).
    errors_pipe, errors_end = os.pipe()
    proc = subprocess.Popen(cmd, **child, stderr=errors_end,
                            preexec_fn=child_setup(preexec, FILE_SIZE_LIMIT
                                                   if case.stdout == LIMITED else None),
                            restore_signals=case.stdout != GONE, start_new_session=True)
    os.close(errors_end)
    for fd in after:  # the child's ends
        os.close(fd)
    deadline = time.monotonic() + DEADLINE
    errors = Collector(errors_pipe)
    errors.start()
    out = None
    try:
        if case.via == PTY:
            # Nothing has been typed: the prompt must already be out.
            shown, _ = read_until(stdout_pipe, lambda s: s.endswith(PROMPT),
                                  min(deadline, time.monotonic() + PROMPT_DEADLINE))
            expect("standard output before typing", PROMPT, shown)
            if windows:
                time.sleep(TYPING_PAUSE)
            terminal.write(data)
            # It has all its input: a program that asks for more hangs.
            deadline = min(deadline, time.monotonic() + END_DEADLINE)
        if feed is not None:
            feed_pieces(feed, data, proc, deadline)
            os.close(feed)
            feed = None
        if stdout_pipe is not None:
            if case.stdout == STUFFED:
                # A program that failed at once has ended by now.
                time.sleep(PAUSE_SECONDS)
            output = Collector(stdout_pipe)
            output.start()
        if case.via == HANGUP:
            # Close the terminal only once the program waits for more.
            while not blocked_in_read(proc.pid):
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise Failure("the program never waited at the terminal")
                time.sleep(0.01)
            terminal.close()
        status = wait(proc, deadline)
        errors.join()
        if stdout_pipe is not None:
            output.join()
            out = PROMPT + output.data if case.via == PTY else output.data
            expect("what was in the pipe before", b"x" * stuffed, out[:stuffed])
            out = out[stuffed:]
        if scratch is not None:
            expect("what the next reader of the file gets", case.left, scratch.read())
    finally:
        if feed is not None:
            os.close(feed)
        kill(proc)
        for stream in parent:
            stream.close()
    return out, errors.data, status


class Screen:
    """What a person sees of a terminal that a program draws on with escape
    sequences, as Wine's console does: a terminal emulator renders it."""

    def __init__(self):
        try:
            import pyte  # pylint: disable=import-outside-toplevel
        except ImportError:
            # Debian's python3-pyte, where another Python runs the tests.
            sys.path.append("/usr/lib/python3/dist-packages")
            try:
                import pyte  # pylint: disable=import-outside-toplevel
            except ImportError:
                raise Failure("python3-pyte is needed to read a console's screen") from None
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)

    def feed(self, data):
        self.stream.feed(data)
        return self

    def shows(self):
        """The lines with text on them, and where the cursor stands."""
        lines = [line.rstrip() for line in self.screen.display]
        while lines and not lines[-1]:
            lines.pop()
        return lines, (self.screen.cursor.y, self.screen.cursor.x)


def run_terminal(cmd, case, windows):
    """Types at the program on a pseudo-terminal, as a person would.

    Under Wine the program gets a Windows console, which draws with escape
    sequences, so there the screen a person would see is compared; natively,
    the exact bytes."""
    prompt_screen = ([PROMPT.decode().rstrip()], (0, len(PROMPT)))
    if windows:
        def prompt_shown(seen):
            return Screen().feed(seen).shows() == prompt_screen
    else:
        def prompt_shown(seen):
            return seen.endswith(PROMPT)
    master, slave = os.openpty()
    proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    deadline = time.monotonic() + DEADLINE
    try:
        # Nothing has been typed: the prompt must already be on the screen.
        shown, ended = read_until(master, prompt_shown, deadline)
        if not windows:
            expect("screen before typing", PROMPT, shown)
        if ended:
            raise Failure("the program ended before anything was typed")
        if windows:
            # A person takes a moment to answer; Wine's console discards
            # what is typed before it has set up the terminal.
            time.sleep(TYPING_PAUSE)
        os.write(master, case.stdin)
        deadline = min(deadline, time.monotonic() + END_DEADLINE)
        # Until the program has ended and its terminal has gone quiet.
        rest = b""
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.5)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the program has closed its terminal
                    chunk = b""
                if not chunk:
                    break
                rest += chunk
            elif proc.poll() is not None:
                break
        status = wait(proc, deadline)
    finally:
        kill(proc)
        os.close(master)
    result = RESULT + case.number.encode()
    if windows:
        typed = case.stdin.decode().rstrip("\r")
        expect("screen after typing", [PROMPT.decode() + typed, result.decode()],
               Screen().feed(shown + rest).shows()[0])
    else:
        # The terminal echoes the typed line, Enter as CR LF; the result
        # follows.
        expect("screen after typing", case.stdin.replace(b"\r", b"\r\n") + result, rest)
    return None, b"", status


def measured(cmd, report):
    """cmd run under GNU time, which writes its peak memory in KiB to report.

    A child's peak counts the process it was forked from, so it is forked
    from time, which is small, and not from this script, which holds the
    input."""
    if not os.access(TIME, os.X_OK):
        raise Failure(f"{TIME} is needed to measure peak memory (Debian package time)")
    return [TIME, "-f", "%M", "-o", report, *cmd]


def run(cmd, case, windows, memory):
    if memory and case.flat_memory:
        report = tempfile.NamedTemporaryFile(mode="r")
        # The same program with a short input sets the bar.
        run_streams(measured(cmd, report.name), Case("short-input", b"7\n"), windows)
        before = int(report.read().split()[-1])
        cmd = measured(cmd, report.name)
    if windows and case.windows:
        case = dataclasses.replace(case, **case.windows)
    if case.stdout == PTY:
        out, err, status = run_terminal(cmd, case, windows)
    else:
        out, err, status = run_streams(cmd, case, windows)
        if case.number is not None:
            expect("standard output", PROMPT + RESULT + case.number.encode(), out)
        elif out is not None:
            expect("standard output", b"", out)
    want_err = case.stderr.replace(b"\n", b"\r\n") if windows else case.stderr
    expect("standard error", want_err, err)
    if status != case.status and status < 0:
        raise Failure(f"killed by {signal.Signals(-status).name}")
    expect("exit status", case.status, status)
    if memory and case.flat_memory:
        report.seek(0)
        growth = int(report.read().split()[-1]) - before
        if growth > MEMORY_GROWTH_KIB:
            raise Failure(f"peak memory grew by {growth} KiB over a short input's "
                          f"{before} KiB (at most {MEMORY_GROWTH_KIB} KiB)")


def main(argv):
    if argv == ["--list"]:
        print("\n".join(case.name for case in CASES))
        return 0
    windows = "--windows" in argv[:2]
    memory = "--memory" in argv[:2]
    argv = [arg for arg in argv[:2] if arg not in ("--windows", "--memory")] + argv[2:]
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
        run(cmd, case, windows, memory)
    except Failure as failure:
        print(f"{name}: FAILED: {failure}")
        return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
