#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one case of the circle-area table against a program's command line.

    driver.py [--windows] [--memory] CASE -- COMMAND [ARG...]
    driver.py --list
    driver.py --watches

COMMAND is the whole command line that starts the program, so an emulator
can stand in front of the executable.  --windows says that the program is a
Windows build: cases that need a POSIX host are skipped with their reason,
and its standard error ends lines with CR LF.  --memory says that COMMAND is
the program itself, so its peak memory is its own and can be checked.

--list names the cases of the table.  --watches says whether /proc here
shows what the cases that watch the program wait need: the call a process
sleeps in, and how much it has read.

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import ctypes
import dataclasses
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

# The table is imported, not run: no compiled copy of it in the source tree.
sys.dont_write_bytecode = True
from cases import (CASES, CLOSED, Case, DIALOGUE, FILE, FULL, GONE,  # noqa: E402
                   GONE_SIGNALLED, HANGUP, LIMITED, NONBLOCKING, PAUSE, PAUSED, PIECE, PTY,
                   STUFFED, TAKES_NOTHING, UNPOLLABLE)

PROMPT = b"Input radius: "
RESULT = b"Area of circle is "
SKIPPED = 77
# Generous: these only stop a hung program from hanging the suite, and the
# first start under an emulator can be slow.
DEADLINE = 120
# A program that holds its prompt back waits for input that never comes.
PROMPT_DEADLINE = 20
# Long enough that a program which took the pause for the end of its input
# would have finished in it.
PAUSE_SECONDS = 1.5
# The share of a pause that a program waiting for input may spend on the
# processor: far below what a program spinning in a loop takes.
IDLE_SHARE = 0.2
# A program that has all its input, or has shown that it runs, takes at
# most this for its next step.
END_DEADLINE = 30
# What the megabyte cases may add to the peak memory of a run with a short
# input: far below the 16 MiB they feed, which a program keeping its input
# would need.
MEMORY_GROWTH_KIB = 2048
TIME = "/usr/bin/time"
# ulimit -f for the case that writes past it: less than the output.
FILE_SIZE_LIMIT = 20
# Ctrl-S and Ctrl-Q: a terminal's keys to pause and resume its output.
STOP, START = b"\x13", b"\x11"
# Makes the program's calls fail as the case says (Debian package strace).
STRACE = "strace"
# A line of Wine's own on standard error: a thread's number and a colon, as
# its traces and error messages start, a message's class and channel where
# no thread is running yet ("err:virtual:..."), or its loader's "wine: ...".
WINE_LINE = re.compile(rb"^(?:[0-9a-f]{4}:|(?:err|warn|fixme|trace):[a-z0-9_]+:|wine: "
                       rb"|wine client error)[^\n]*\n", re.MULTILINE)
# One read of standard input, as Wine's trace of calls into DLLs gives it:
# msvcrt._read(descriptor,buffer,size), in hexadecimal.
WINE_READ = re.compile(rb"Call msvcrt\._read\(00000000,[0-9a-f]+,([0-9a-f]+)\)")
# A line of Wine's loader, which it writes whatever WINEDEBUG says, as when
# it cannot start a program.
WINE_LOADER = re.compile(rb"^(?:wine: |wine client error)[^\n]*\n", re.MULTILINE)
# A line of that trace: a call, or its return.
WINE_CALL = re.compile(rb"^[0-9a-f]{4}:(?:Call|Ret) [^\n]*\n", re.MULTILINE)
# Wine's words when it cannot set up a new process's first thread: it
# prints them, under WINEDEBUG's err class, and exits with status 1 before
# it has loaded the .exe, so the program never ran.  It happens now and then
# on a busy machine (c0000018: the fixed address Windows keeps that page at
# was already taken in the new process).  Such a run, and only such a run,
# is run again, at most this many times, each one shown.
WINE_NOT_STARTED = re.compile(rb"^(?:[0-9a-f]{4}:)?err:virtual:[a-z_]+ "
                              rb"wine: failed to map the shared user data: [0-9a-f]+\r?$",
                              re.MULTILINE)
WINE_RETRIES = 2


class Failure(Exception):
    pass


class Skip(Exception):
    """The case cannot be run here; the message says why."""


class NotStarted(Failure):
    """Wine failed to start the program; words are Wine's."""

    def __init__(self, words, failure):
        super().__init__(failure)
        self.words = words


def wine_not_started(status, out, said):
    """Wine's words where a run shows only that Wine could not start the
    program: status 1, no output (None where it was not read), and nothing
    on standard error, or the terminal, but Wine's own lines; else None."""
    if status != 1 or out or WINE_LINE.sub(b"", said).strip():
        return None
    words = WINE_NOT_STARTED.search(said)
    return words and words.group().decode(errors="replace").strip()


def run_again(what, words, retry):
    """Says that Wine did not start the program and it is run again."""
    print(f"{what}: Wine did not start the program; in its words: {words}; "
          f"run again ({retry} of at most {WINE_RETRIES})", flush=True)


def excerpt(data, most=200):
    """Bytes as a failure shows them: whole, unless they are long."""
    return f"{len(data)} bytes {data[:most // 3]!r}..." if len(data) > most else repr(data)


def differs(what, want, got):
    """What differs, as a failure says it; None where nothing does."""
    if want == got:
        return None
    if isinstance(want, bytes) and isinstance(got, bytes):
        return f"{what}:\n  want {excerpt(want)}\n  got  {excerpt(got)}"
    if isinstance(want, str) and isinstance(got, str):
        return f"{what}:\n  want {want}\n  got  {got}"
    return f"{what}:\n  want {want!r}\n  got  {got!r}"


def expect(what, want, got):
    """Fails the case at once where the run cannot go on without it."""
    difference = differs(what, want, got)
    if difference:
        raise Failure(difference)


def status_said(status):
    """An exit status in words: a number, or the signal that ended it."""
    if status is None:
        return "still running when the case gave up, then killed"
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit status {status}"


def settled(proc):
    """A program's status once it has had a moment to end, or None: one that
    has just closed its streams may not have been reaped yet."""
    try:
        return proc.wait(timeout=1)
    except subprocess.TimeoutExpired:
        return None


def aftermath(proc, errors):
    """What a program had done by the time its case failed part way: how it
    ended, if it had, and what it wrote to standard error (Wine's words,
    where Wine could not start it, among them)."""
    status = settled(proc)
    kill(proc)
    if errors.ident is not None:
        errors.join(2)
    return f"  by then: {status_said(status)}; standard error {excerpt(errors.data)}"


def child_setup(closed, file_size, filter_program):
    """What the child does before it starts the program: close descriptors,
    limit the size of the files it writes (ulimit -f), filter its system
    calls."""
    def setup():
        for fd in closed:
            os.close(fd)
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if filter_program is not None:
            install_filter(filter_program)
    return setup if closed or file_size is not None or filter_program is not None else None


# The kernel's interface for filtering a process's system calls (seccomp),
# as <linux/filter.h> and <linux/seccomp.h> give it.
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
BPF_LOAD_WORD, BPF_JUMP_IF_EQUAL, BPF_RETURN = 0x20, 0x15, 0x06
SECCOMP_RET_ERRNO, SECCOMP_RET_ALLOW = 0x00050000, 0x7FFF0000


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint16), ("jt", ctypes.c_uint8), ("jf", ctypes.c_uint8),
                ("k", ctypes.c_uint32)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


def writes_take_nothing(write_number):
    """A seccomp filter under which every write(2) to descriptor 1 returns 0,
    having written nothing and set no errno; all else runs as usual.  The
    program makes no system call of another architecture's numbering that
    the filter could confuse with write."""
    # struct seccomp_data: the call's number at 0, its first argument's 64
    # bits at 16, whose low half comes first on a little-endian machine.
    first_argument = 16 if sys.byteorder == "little" else 20
    code = [(BPF_LOAD_WORD, 0, 0, 0),
            (BPF_JUMP_IF_EQUAL, 0, 3, write_number),
            (BPF_LOAD_WORD, 0, 0, first_argument),
            (BPF_JUMP_IF_EQUAL, 0, 1, 1),
            (BPF_RETURN, 0, 0, SECCOMP_RET_ERRNO | 0),
            (BPF_RETURN, 0, 0, SECCOMP_RET_ALLOW)]
    return (SockFilter * len(code))(*(SockFilter(*line) for line in code))


def install_filter(program):
    """Filters this process's system calls, and those of what it executes."""
    libc = ctypes.CDLL(None, use_errno=True)
    fprog = SockFprog(len(program), program)
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(fprog), 0, 0) != 0:
        os.write(2, f"cannot filter system calls: {os.strerror(ctypes.get_errno())}\n".encode())
        os._exit(127)  # pylint: disable=protected-access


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


def asleep(task):
    """Whether a process, or a task under /proc/self/task, waits in the
    kernel for something to happen."""
    try:
        with open(f"{task}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"
    except (OSError, IndexError):
        return False


def sleeping_call(task):
    """The system call a process or task sleeps in, as /proc/.../syscall
    gives it: its number and its arguments; None where it is not asleep in
    one, or /proc does not say."""
    try:
        with open(f"{task}/syscall", encoding="ascii") as call:
            fields = call.read().split()
        number, arguments = int(fields[0]), [int(field, 16) for field in fields[1:7]]
    except (OSError, ValueError, IndexError):
        return None
    return (number, arguments) if asleep(task) and number >= 0 else None


SYSCALL_NUMBERS = {}


def syscall_number(name):
    """The number of read(2) or write(2) as the kernel that runs the tests
    numbers it, and so as /proc shows it for any process here, emulated ones
    included: learnt from a thread of this script made to sleep in that call
    on a pipe.  Raises Skip where /proc does not show it."""
    if name in SYSCALL_NUMBERS:
        return SYSCALL_NUMBERS[name]
    reader, writer = os.pipe()
    try:
        if name == "write":  # into a full pipe
            os.set_blocking(writer, False)
            try:
                while True:
                    os.write(writer, bytes(65536))
            except BlockingIOError:
                pass
            os.set_blocking(writer, True)
            fd, call, release = writer, lambda: os.write(writer, b"x"), lambda: os.read(reader, 65536)
        else:  # from an empty pipe
            fd, call, release = reader, lambda: os.read(reader, 1), lambda: os.write(writer, b"x")
        tasks = []
        thread = threading.Thread(target=lambda: (tasks.append(threading.get_native_id()), call()),
                                  daemon=True)
        thread.start()
        give_up = time.monotonic() + 10
        while time.monotonic() < give_up:
            seen = sleeping_call(f"/proc/self/task/{tasks[0]}") if tasks else None
            # The thread may sleep on other things first (a lock): only the
            # call on this pipe, for one byte, is the one.
            if seen is not None and seen[1][0] == fd and seen[1][2] == 1:
                SYSCALL_NUMBERS[name] = seen[0]
                break
            time.sleep(0.001)
        release()
        thread.join()
    finally:
        os.close(reader)
        os.close(writer)
    if name not in SYSCALL_NUMBERS:
        raise Skip(f"/proc/PID/syscall does not show which call a process sleeps in, "
                   f"so a wait in {name}(2) cannot be seen")
    return SYSCALL_NUMBERS[name]


def blocked_in_read(pid):
    """Whether the process sleeps in read(2) on its standard input."""
    seen = sleeping_call(f"/proc/{pid}")
    return seen is not None and seen[0] == syscall_number("read") and seen[1][0] == 0


def bytes_read(pid):
    """How many bytes the process has taken with read(2) and its kin."""
    try:
        with open(f"/proc/{pid}/io", encoding="ascii") as io:
            return int(re.search(r"^rchar: (\d+)$", io.read(), re.MULTILINE).group(1))
    except (OSError, AttributeError):
        raise Skip("/proc/PID/io does not say how much a process has read") from None


def console_ready(master):
    """Whether Wine's console has taken the terminal over: it draws the
    prompt while the terminal still edits lines itself, and only then turns
    that off, to read each key as it comes."""
    return not termios.tcgetattr(master)[3] & termios.ICANON


def wait_for(what, done, proc, deadline):
    """Waits until done(), polling; fails if the program ends first or the
    deadline passes."""
    while not done():
        if time.monotonic() > deadline or proc.poll() is not None:
            raise Failure(f"the program never {what}")
        time.sleep(0.005)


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


def stuff(fd):
    """Fills a pipe and leaves it non-blocking; returns how many bytes it
    took."""
    os.set_blocking(fd, False)
    stuffed = 0
    try:
        while True:
            stuffed += os.write(fd, b"x" * 65536)
    except BlockingIOError:
        pass
    return stuffed


def injected(cmd, inject, path):
    """cmd under strace, which makes a call fail as inject says (strace's -e
    inject=) on the file at path, standard output, and on nothing else."""
    if shutil.which(STRACE) is None:
        raise Failure(f"{STRACE} is needed to make a call fail (Debian package strace)")
    return [STRACE, "-qqq", "-o", "/dev/null", "-P", path, "-e", f"inject={inject}", "--",
            *cmd]


def run_streams(cmd, case, windows):
    """Runs the program on the streams the case names; returns its output
    and standard error, and its status."""
    parent, child, preexec, after = [], {}, [], []
    feed = terminal = scratch = written = None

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
        if case.via in (NONBLOCKING, UNPOLLABLE):
            os.set_blocking(reader, False)
        child["stdin"] = reader
        after.append(reader)
        feed = writer
        if case.errors == STUFFED:
            # All of it before the program starts, so that the only wait it
            # can be found in is the one for standard error.
            os.write(feed, data)
            os.close(feed)
            feed = None

    # Standard output.
    stdout_pipe = None
    stuffed = 0
    if case.stdout == FULL:
        sink = open("/dev/full", "wb")
        parent.append(sink)
        child["stdout"] = sink
        if case.inject:
            cmd = injected(cmd, case.inject, sink.name)
    elif case.inject:
        written = tempfile.NamedTemporaryFile()
        parent.append(written)
        child["stdout"] = written
        cmd = injected(cmd, case.inject, written.name)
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
            stuffed = stuff(writer)
        child["stdout"] = writer
        after.append(writer)
        stdout_pipe = reader

    # SIGPIPE stays ignored in the child when its reader is gone, as under a
    # shell that ignores it, so the write fails with EPIPE instead of
    # killing the program; elsewhere the signals are as a shell leaves them.
    # A group of its own, so that a hung program is killed with whatever
    # stands in front of it (GNU time, an emulator).
    errors_pipe, errors_end = os.pipe()
    errors_stuffed = stuff(errors_end) if case.errors == STUFFED else 0
    setup = child_setup(preexec, FILE_SIZE_LIMIT if case.stdout == LIMITED else None,
                        writes_take_nothing(syscall_number("write"))
                        if case.stdout == TAKES_NOTHING else None)
    environment = None
    if (case.via == UNPOLLABLE or case.inject) and "ASAN_OPTIONS" in os.environ:
        # With no descriptors left, or traced by strace, a sanitized build's
        # leak check cannot stop the program's threads at exit, and says so;
        # the address checks stay on.
        environment = dict(os.environ,
                           ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    if windows and case.console_read_limit:
        # Wine's trace of every call into its DLLs, the reads among them,
        # on standard error.
        environment = dict(os.environ, WINEDEBUG="-all,err+all,+relay")
    proc = subprocess.Popen(cmd, **child, stderr=errors_end, preexec_fn=setup, env=environment,
                            restore_signals=case.stdout != GONE, start_new_session=True)
    os.close(errors_end)
    for fd in after:  # the child's ends
        os.close(fd)
    deadline = time.monotonic() + DEADLINE
    errors = Collector(errors_pipe)
    if not errors_stuffed:
        errors.start()
    out = None
    later = []  # what differs once the program has ended
    answered = case.via in (PTY, DIALOGUE, UNPOLLABLE)
    try:
        if answered:
            # Nothing has been sent: the prompt must already be out, for
            # whoever answers waits for it.
            shown, _ = read_until(stdout_pipe, lambda s: s.endswith(PROMPT),
                                  min(deadline, time.monotonic() + PROMPT_DEADLINE))
            expect("standard output before any input", PROMPT, shown)
        if case.via == UNPOLLABLE:
            # Once it waits for input, it may have no descriptors at all,
            # which is more than poll(2) is then allowed to watch.
            wait_for("waited for input", lambda: asleep(f"/proc/{proc.pid}"), proc,
                     min(deadline, time.monotonic() + END_DEADLINE))
            resource.prlimit(proc.pid, resource.RLIMIT_NOFILE, (0, 0))
        if case.via == PTY:
            if windows:
                wait_for("made the console ready for typing",
                         lambda: console_ready(terminal.fileno()), proc, deadline)
            terminal.write(data)
            # It has all its input: a program that asks for more hangs.
            deadline = min(deadline, time.monotonic() + END_DEADLINE)
        if feed is not None:
            feed_pieces(feed, data, proc, deadline)
            os.close(feed)
            feed = None
        if stdout_pipe is not None:
            if case.stdout == STUFFED:
                # Drained only once the program waits to write, or has
                # given up: a program that does not wait has ended.
                wait_for("waited to write", lambda: proc.poll() is not None
                         or asleep(f"/proc/{proc.pid}"), proc,
                         min(deadline, time.monotonic() + END_DEADLINE))
            output = Collector(stdout_pipe)
            output.start()
        if errors_stuffed:
            # Drained only once the program waits to write, or has given up.
            wait_for("waited to write", lambda: proc.poll() is not None
                     or asleep(f"/proc/{proc.pid}"), proc,
                     min(deadline, time.monotonic() + END_DEADLINE))
            errors.start()
        if case.via == HANGUP:
            # Close the terminal only once the program waits for more.
            wait_for("waited at the terminal", lambda: blocked_in_read(proc.pid), proc, deadline)
            terminal.close()
        status = wait(proc, deadline)
        errors.join()
        later.append(differs("what was in standard error's pipe before", b"x" * errors_stuffed,
                             errors.data[:errors_stuffed]))
        if written is not None:
            written.seek(0)
            out = written.read()
        if stdout_pipe is not None:
            output.join()
            out = PROMPT + output.data if answered else output.data
            later.append(differs("what was in the pipe before", b"x" * stuffed, out[:stuffed]))
            out = out[stuffed:]
        if scratch is not None:
            later.append(differs("what the next reader of the file gets", case.left,
                                 scratch.read()))
    except Failure as failure:
        said = f"{failure}\n{aftermath(proc, errors)}"
        words = windows and wine_not_started(proc.returncode, out, errors.data)
        raise (NotStarted(words, said) if words else Failure(said)) from None
    finally:
        if feed is not None:
            os.close(feed)
        kill(proc)
        for stream in parent:
            stream.close()
    return out, errors.data[errors_stuffed:], status, [later for later in later if later]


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
    if case.via == PAUSED:
        # Both streams share the terminal's one open file, so the program
        # finds both non-blocking, as a shell leaves them after a program
        # that set the mode and did not restore it.
        os.set_blocking(slave, False)
    # Wine's messages would be drawn on the screen among the program's:
    # there are always some at a terminal, where Wine has no display.  Only
    # those of its memory set-up, which say that it could not start the
    # program, are let through.
    environment = dict(os.environ, WINEDEBUG="-all,err+virtual") if windows else None
    proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave, env=environment,
                            start_new_session=True)
    os.close(slave)
    deadline = time.monotonic() + DEADLINE
    shown = b""
    try:
        # Nothing has been typed: the prompt must already be on the screen.
        shown, ended = read_until(master, prompt_shown, deadline)
        if not windows:
            expect("screen before typing", PROMPT, shown)
        if ended:
            raise Failure("the program ended before anything was typed")
        if windows:
            # What is typed before Wine's console has taken the terminal
            # over goes through the terminal's line editing, which turns
            # Enter into a line feed that ends no line.
            wait_for("made the console ready for typing", lambda: console_ready(master),
                     proc, deadline)
        if case.via == PAUSED:
            # Ctrl-S pauses the terminal's output before the answer is
            # typed, and Ctrl-Q resumes it only once the program has taken
            # the answer and waits to write the result.
            taken = bytes_read(proc.pid)
            os.write(master, STOP + case.stdin)
            wait_for("waited to write", lambda: bytes_read(proc.pid) > taken
                     and asleep(f"/proc/{proc.pid}"), proc,
                     min(deadline, time.monotonic() + END_DEADLINE))
            os.write(master, START)
        else:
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
    except Failure as failure:
        # Its standard error is the terminal, which the failure shows.
        status = settled(proc)
        said = f"{failure}\n  by then: {status_said(status)}"
        words = windows and wine_not_started(status, None, shown)
        raise (NotStarted(words, f"{said}; the screen {excerpt(shown)}") if words
               else Failure(said)) from None
    finally:
        kill(proc)
        os.close(master)
    result = RESULT + case.number.encode()
    if windows:
        typed = case.stdin.decode().rstrip("\r")
        later = differs("screen after typing", [PROMPT.decode() + typed, result.decode()],
                        Screen().feed(shown + rest).shows()[0])
    else:
        # The terminal echoes the typed line, Enter as CR LF; the result
        # follows.
        later = differs("screen after typing", case.stdin.replace(b"\r", b"\r\n") + result,
                        rest)
    return None, b"", status, [later] if later else []


def measured(cmd, report):
    """cmd run under GNU time, which writes its peak memory in KiB to report.

    A child's peak counts the process it was forked from, so it is forked
    from time, which is small, and not from this script, which holds the
    input."""
    if not os.access(TIME, os.X_OK):
        raise Failure(f"{TIME} is needed to measure peak memory (Debian package time)")
    return [TIME, "-f", "%M", "-o", report, *cmd]


def console_reads(wine_said, limit):
    """What is wrong in Wine's trace of the program's reads of its console:
    that it did not read, or asked for more than limit bytes at once."""
    sizes = [int(size, 16) for size in WINE_READ.findall(wine_said)]
    if not sizes:
        return "Wine's trace shows no read of standard input"
    if max(sizes) > limit:
        return f"a read of the console asked for {max(sizes)} bytes, more than {limit}"
    return None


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
        out, err, status, problems = run_terminal(cmd, case, windows)
    else:
        out, err, status, problems = run_streams(cmd, case, windows)
    words = windows and wine_not_started(status, out, err)
    # Wine's own lines on standard error are not the program's.
    wine_said = b"".join(WINE_LINE.findall(err)) if windows else b""
    err = WINE_LINE.sub(b"", err) if windows else err
    if windows and case.console_read_limit:
        problems.append(console_reads(wine_said, case.console_read_limit))
        # The trace has served; what else Wine said is kept.
        wine_said = WINE_CALL.sub(b"", wine_said)

    # Standard output, standard error and the status: each one that
    # differs, and the others as they were, so that a failure shows all
    # that the program did.
    if case.stdout == PTY:
        want_out = None
    elif case.written is not None:
        want_out = case.written
    elif case.number is not None:
        want_out = PROMPT + RESULT + case.number.encode()
    else:
        want_out = b"" if out is not None else None
    as_wanted = []
    if want_out is not None:
        problems.append(differs("standard output", want_out, out))
        if want_out == out:
            as_wanted.append(f"standard output {excerpt(out)}")
    if isinstance(case.stderr, re.Pattern):
        problems.append(None if case.stderr.fullmatch(err) else
                        f"standard error:\n  want {case.stderr.pattern!r}\n  got  {err!r}")
    else:
        want_err = case.stderr.replace(b"\n", b"\r\n") if windows else case.stderr
        problems.append(differs("standard error", want_err, err))
    if problems[-1] is None and case.stdout != PTY:  # there, it is on the screen
        as_wanted.append(f"standard error {excerpt(err)}")
    problems.append(differs("exit status", status_said(case.status), status_said(status)))
    if problems[-1] is None:
        as_wanted.append(status_said(status))
    problems = [problem for problem in problems if problem]
    if problems:
        if as_wanted:
            problems.append("as wanted: " + "; ".join(as_wanted))
        if wine_said:
            problems.append(f"Wine said: {excerpt(wine_said, 3000)}")
        if words:
            raise NotStarted(words, "\n".join(problems))
        if not out and WINE_LOADER.search(wine_said):
            # Nothing of the program's, and Wine's loader says why: the
            # program never ran.  Not run again: that it would start the
            # next time is not known.
            words = b"".join(WINE_LOADER.findall(wine_said)).decode(errors="replace")
            problems.insert(0, f"Wine did not start the program; in its words: {words.strip()}")
        raise Failure("\n".join(problems))
    if memory and case.flat_memory:
        report.seek(0)
        growth = int(report.read().split()[-1]) - before
        if growth > MEMORY_GROWTH_KIB:
            raise Failure(f"peak memory grew by {growth} KiB over a short input's "
                          f"{before} KiB (at most {MEMORY_GROWTH_KIB} KiB)")


def main(argv):
    if argv == ["--watches"]:
        # Whether /proc shows here what the cases that watch the program
        # need; where it does not, they skip.
        try:
            syscall_number("read")
            syscall_number("write")
            bytes_read(os.getpid())
        except Skip as reason:
            print(reason)
            return SKIPPED
        print("/proc shows the call a process sleeps in, and what it has read")
        return 0
    if argv == ["--list"]:
        # The cases of the table; those that need a test build of their own
        # are run against it by name.
        print("\n".join(case.name for case in CASES if case.build is None))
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
    for retry in range(WINE_RETRIES + 1):
        try:
            run(cmd, case, windows, memory)
            break
        except NotStarted as failure:
            if retry == WINE_RETRIES:
                print(f"{name}: FAILED: Wine did not start the program in "
                      f"{WINE_RETRIES + 1} runs; in its words: {failure.words}\n{failure}")
                return 1
            run_again(name, failure.words, retry + 1)
        except Failure as failure:
            print(f"{name}: FAILED: {failure}")
            return 1
        except Skip as reason:
            print(f"{name}: skipped: {reason}")
            return SKIPPED
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
