# SPDX-License-Identifier: MIT
"""The table of black-box cases for circle-area.

Each case gives the bytes on standard input and what the program must do with
them: the number after "Area of circle is ", the exit status and, where
writing fails, the one line on standard error.  driver.py runs one case
against any command line, so the same table checks a native build and a
Windows build under an emulator.
"""

import re
import signal
from dataclasses import dataclass
from typing import Callable, Optional, Union

MIB = 1024 * 1024

# The area of radius 2^31, which every radius clamped to a 32-bit limit gives.
BIG = "14480694581647114240.000"

# Sentinels for a standard stream that is not a plain pipe.
CLOSED = "closed"      # the descriptor is closed before the program starts
FULL = "/dev/full"     # every write fails with ENOSPC
GONE = "reader-gone"   # a pipe whose reading end is already closed; SIGPIPE ignored
GONE_SIGNALLED = "reader-gone-sigpipe"  # the same, SIGPIPE as a shell leaves it
LIMITED = "ulimit-f"   # a file that may grow only to a few bytes (ulimit -f)
PTY = "pty"            # a pseudo-terminal, typed at by the test
STUFFED = "stuffed"    # a non-blocking pipe, already full, drained once the program waits
TAKES_NOTHING = "takes-nothing"  # every write returns 0: nothing written, no errno
FILE = "file"          # a seekable file, read on by the next program
NONBLOCKING = "nonblocking"  # a non-blocking pipe, fed piece by piece
UNPOLLABLE = "unpollable"  # the same, where poll(2) fails once the program waits
HANGUP = "hangup"      # a raw pseudo-terminal, closed while the program reads
DIALOGUE = "dialogue"  # two pipes; the answer is sent only once the prompt is out
PAUSED = "paused"      # a non-blocking terminal, paused (Ctrl-S) while the answer is typed

# Why a case that makes a call on standard output fail cannot run on Windows.
NEEDS_STRACE = "strace makes a Linux process's calls fail"

# Where input is fed to a pipe in pieces, each piece is written once the
# program has taken all before it, so that one read gets one piece; after a
# pause the program must wait for more without spinning.
PIECE = b"<piece>"
PAUSE = b"<pause>"


@dataclass
class Case:
    name: str
    stdin: Union[bytes, Callable[[], bytes], str]
    number: Optional[str] = None      # None: nothing of the program's on standard output
    status: int = 0                   # negative: killed by that signal
    stdout: Optional[str] = None      # FULL, CLOSED, GONE, PTY, STUFFED, ...; None: a pipe
    via: Optional[str] = None         # FILE, NONBLOCKING, PTY, HANGUP, ...; None: a pipe
    left: Optional[bytes] = None      # via FILE: what the next reader gets
    flat_memory: bool = False         # natively: peak memory must not grow with the input
    stderr: Union[bytes, "re.Pattern[bytes]"] = b""  # a pattern where the words may differ
    errors: Optional[str] = None      # standard error: STUFFED; None: a pipe
    # A call on standard output that strace makes fail, as its -e inject=
    # gives it; standard output is then a file, or /dev/full.
    inject: Optional[str] = None
    written: Optional[bytes] = None   # standard output, where not the prompt and the result
    build: Optional[str] = None       # a test build the case runs against, not the program
    windows: Optional[dict] = None    # what differs on Windows, as fields of this class
    posix_only: Optional[str] = None  # why the case cannot run on Windows
    # Under Wine: the most that one read of the console may ask for, as
    # Wine's trace of the calls into its DLLs shows it.
    console_read_limit: Optional[int] = None


def write_error(message):
    return b"circle-area: write error: " + message + b"\n"


def read_error(message):
    return b"circle-area: read error: " + message + b"\n"


def any_reason(kind):
    """The one line of a read or write error on Windows, whatever reason it
    gives: where Windows' own words are not known for sure, Wine's may not
    be them."""
    return re.compile(b"circle-area: " + kind + rb" error: [^\r\n]+\r\n")


CASES = [
    # The dialogue, and arithmetic that departs from (pi * r) * r in float.
    Case("radius-0", b"0\n", "0.000"),
    Case("radius-1", b"1\n", "3.140"),
    Case("radius-2", b"2\n", "12.560"),
    Case("radius-5", b"5\n", "78.500"),
    Case("radius-10", b"10\n", "314.000"),
    Case("negative-radius", b"-3\n", "28.260"),
    Case("product-order-55", b"55\n", "9498.501"),
    Case("product-order-75", b"75\n", "17662.502"),
    Case("float-pi-123", b"123\n", "47505.059"),
    Case("float-pi-12345", b"12345\n", "478532960.000"),
    Case("rounded-above-2^24", b"16777217\n", "883831456399360.000"),
    Case("exact-tie-148", b"148\n", "68778.562"),
    Case("twenty-digit-area", b"2147483647\n", BIG),

    # What "%d" takes, and where it stops.
    Case("fraction-stops-read", b"5.9\n", "78.500"),
    Case("blanks-plus-then-text", b"  +7abc", "153.860"),
    Case("no-line-break", b"4", "50.240"),
    Case("c-locale-white-space", b" \t\n\v\f\r9\n", "254.340"),
    Case("crlf-line-ends", b"\r\n\r\n8\r\n", "200.960"),
    Case("leading-zeros", b"0" * 40 + b"12\n", "452.160"),
    Case("nul-after-number", b"6\x00", "113.040"),
    Case("high-bytes-after-number", b"11\xff\x80\xa0", "379.940"),

    # 32-bit limits: exact limits are read, anything past them is clamped.
    Case("int-min", b"-2147483648\n", BIG),
    Case("leading-zeros-int-max", b"0" * 30 + b"2147483647\n", BIG),
    Case("just-past-int-max", b"2147483648\n", BIG, 1),
    Case("just-past-int-min", b"-2147483649\n", BIG, 1),
    Case("would-wrap-to-2", b"4294967298\n", BIG, 1),
    Case("eleven-nines", b"99999999999\n", BIG, 1),
    Case("huge-negative", b"-" + b"9" * 100 + b"\n", BIG, 1),

    # No number: radius 0, the result line all the same, and status 1.
    Case("empty-input", b"", "0.000", 1),
    Case("only-white-space", b" \n\t\r\n", "0.000", 1),
    Case("text", b"abc\n", "0.000", 1),
    Case("plus-alone", b"+\n", "0.000", 1),
    Case("minus-at-end", b"-", "0.000", 1),
    Case("two-signs", b"+-5\n", "0.000", 1),
    Case("sign-then-blank", b"- 5\n", "0.000", 1),
    Case("nul-before-number", b"\x005\n", "0.000", 1),
    Case("high-byte-before-number", b"\xa05\n", "0.000", 1),
    Case("ctrl-z-before-number", b"\x1a5\n", "0.000", 1),
    Case("closed-stdin", CLOSED, "0.000", 1, stderr=read_error(b"Bad file descriptor"),
         windows=dict(stderr=any_reason(b"read"))),

    # Standard input that misbehaves.  A non-blocking pipe is waited on, not
    # taken as the end of the number; a wait that fails is a read error, not
    # a loop that spins.
    Case("nonblocking-in-pieces", b"1" + PAUSE + b"2\n", "452.160", via=NONBLOCKING),
    # The end of such input, after a wait, is no error.
    Case("nonblocking-ends-in-number", b"1" + PAUSE + b"2", "452.160", via=NONBLOCKING),
    Case("nonblocking-wait-fails", b"1" + PAUSE + b"2\n", "3.140", 1, via=UNPOLLABLE,
         stderr=read_error(b"Invalid argument"),
         posix_only="poll(2) and its limit on descriptors are POSIX's"),
    # A read that fails ends the number; the result is still written, the
    # error said, and the status is never 0.
    Case("terminal-hangs-up", b"12", "452.160", 1, via=HANGUP,
         stderr=read_error(b"Input/output error"),
         posix_only="needs a pseudo-terminal whose other side closes, a POSIX device"),
    # A read that fails without saying why has failed all the same: a test
    # build whose reads after the first fail so (-1, and no errno of their
    # own, only a stale one that the first left) must not take that for the
    # end of the number, nor the stale errno for the reason.
    Case("read-fails-without-reason", b"5" + PIECE + b"7\n", "78.500", 1,
         stderr=read_error(b"Input/output error"), build="reasonless-read"),
    # Whoever reads the same file next starts at the character that ended
    # the number: nothing past it was taken.
    Case("file-rest-unread", b"5\nhello\n", "78.500", via=FILE, left=b"\nhello\n"),
    Case("file-rest-unread-far", b" " * 100000 + b"-7x" + b"y" * 200000, "153.860",
         via=FILE, left=b"x" + b"y" * 200000),
    Case("file-crlf-rest-unread", b"\r\n12\r\nnext\r\n", "452.160", via=FILE,
         left=b"\r\nnext\r\n"),
    Case("file-ends-in-number", b"3", "28.260", via=FILE, left=b""),
    Case("file-rest-after-clamped", b"2147483648 next", BIG, 1, via=FILE, left=b" next"),
    Case("file-rest-after-long-clamped", b"2147483647000 next", BIG, 1, via=FILE,
         left=b" next"),
    Case("file-rest-after-zeros", b"-" + b"0" * 70000 + b"+1", "0.000", via=FILE,
         left=b"+1"),

    # Runs of one kind of byte are tested 128 at a time.  Runs that end at
    # such a chunk's edge, with a number and then more of the same kind in
    # the same read; and reads shorter than the one before, which leave
    # that one's bytes behind their end.
    *(Case(f"file-blanks-{n}-number-blanks", b" " * n + b"5" + b" " * 200, "78.500",
           via=FILE, left=b" " * 200) for n in (127, 128, 129)),
    Case("file-zeros-number-zeros", b"0009" + b"0" * 300 + b"\n", BIG, 1, via=FILE,
         left=b"\n"),
    Case("pieces-shorter-than-before",
         PIECE.join([b" " * 1000, b" " * 127, b" " * 1000, b" " * 128, b" " * 1000,
                     b" " * 129, b" 7" + b" " * 200]), "153.860"),

    # Megabytes of input: read to the end, in constant memory.
    Case("white-space-megabytes", lambda: b" \t\n" * (6 * MIB) + b"7\n", "153.860",
         flat_memory=True),
    Case("zeros-megabytes", lambda: b"0" * (16 * MIB) + b"7\n", "153.860", flat_memory=True),
    Case("digits-megabytes", lambda: b"9" * (16 * MIB), BIG, 1, flat_memory=True),
    Case("minus-digits-megabytes", lambda: b"-" + b"1" * (16 * MIB), BIG, 1,
         flat_memory=True),

    # Standard output that cannot be written is never reported as success.
    Case("disk-full", b"2\n", status=1, stdout=FULL,
         stderr=write_error(b"No space left on device")),
    Case("closed-stdout", b"2\n", status=1, stdout=CLOSED,
         stderr=write_error(b"Bad file descriptor")),
    Case("reader-gone", b"2\n", status=1, stdout=GONE,
         stderr=write_error(b"Broken pipe"), windows=dict(stderr=any_reason(b"write"))),
    # As for any Unix tool, the signals for these end the program.
    Case("reader-gone-sigpipe", b"2\n", status=-signal.SIGPIPE, stdout=GONE_SIGNALLED,
         windows=dict(status=1, stderr=any_reason(b"write"))),
    Case("file-size-limit", b"2\n", status=-signal.SIGXFSZ, stdout=LIMITED,
         posix_only="ulimit -f and SIGXFSZ are POSIX's"),

    # A write that takes nothing has failed, though no errno says why.
    Case("stdout-takes-nothing", b"2\n", status=1, stdout=TAKES_NOTHING,
         stderr=write_error(b"Input/output error"),
         posix_only="filters a POSIX process's system calls"),
    # A non-blocking pipe that is full, drained once the program waits to
    # write: its reader gets the whole output, late.
    Case("stdout-stuffed", b"2\n", "12.560", stdout=STUFFED),
    # The line that says why is waited for in the same way.
    Case("stderr-stuffed", b"2\n", status=1, stdout=FULL, errors=STUFFED,
         stderr=write_error(b"No space left on device")),

    # Calls on standard output that fail where no device here would make
    # them fail.  A write that takes part of the text goes on from there:
    # strace says that 6 bytes of the result ("Area o") were written and
    # writes none, so exactly those are missing.
    Case("short-write-resumed", b"2\n", inject="write:retval=6:when=2",
         written=b"Input radius: f circle is 12.560", posix_only=NEEDS_STRACE),
    # Nothing is written after a write that failed.
    Case("prompt-write-fails", b"2\n", status=1, inject="write:error=EIO:when=1",
         stderr=write_error(b"Input/output error"), posix_only=NEEDS_STRACE),
    # The reason is the write's own: not the ESPIPE that giving back the
    # line break to a pipe left in errno just before.
    Case("result-takes-nothing", b"2\n", status=1, inject="write:retval=0:when=2",
         written=b"Input radius: ", stderr=write_error(b"Input/output error"),
         posix_only=NEEDS_STRACE),
    # Some file systems (NFS) report a write that failed only at close; an
    # earlier failure keeps its reason.
    Case("close-fails", b"2\n", "12.560", 1, inject="close:error=EIO",
         stderr=write_error(b"Input/output error"), posix_only=NEEDS_STRACE),
    Case("disk-full-close-fails", b"2\n", status=1, stdout=FULL, inject="close:error=EIO",
         stderr=write_error(b"No space left on device"), posix_only=NEEDS_STRACE),

    # The prompt is out before the program waits, for a person at a
    # terminal also when the output goes to a pipe (circle-area | tee log),
    # and for a program that answers it through two pipes.
    # Under Wine the console is also read a line at a time, never asked
    # for more than Windows 7 can give.
    Case("terminal-prompt-through-pipe", b"2\r", "12.560", via=PTY,
         windows=dict(console_read_limit=4096)),
    Case("dialogue-over-pipes", b"5\n", "78.500", via=DIALOGUE),
    # Output paused with Ctrl-S at a non-blocking terminal is waited for,
    # and the result shows once Ctrl-Q resumes it.
    Case("terminal-paused", b"5\r", "78.500", stdout=PTY, via=PAUSED,
         posix_only="a non-blocking terminal, paused with Ctrl-S, is POSIX's"),
    # Ctrl-D ends the input at a terminal, once: at the prompt, or, after
    # a number typed without Enter, the second one, as for any Unix tool.
    # On Windows Ctrl+Z then Enter does.
    Case("terminal-end-at-prompt", b"\x04", "0.000", 1, via=PTY,
         windows=dict(stdin=b"\x1a\r")),
    Case("terminal-end-after-number", b"7\x04\x04", "153.860", via=PTY,
         windows=dict(stdin=b"7\x1a\r")),
    # Under Wine the terminal becomes a Windows console, which draws with
    # escape sequences: there the screen a person sees is compared.
    Case("terminal", b"2\r", "12.560", stdout=PTY, via=PTY),
]
