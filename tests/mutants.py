#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts known faults into a copy of the program, one at a time, and runs the
native test suite against each: a fault that passes every test is one the
suite would not notice.

    python3 tests/mutants.py [--first] [--windows] [NAME...]

Each fault is a small edit of src/circle-area.cpp.  The copy of the tree and
its build are in build/mutants; the tree itself is never touched.  With
--windows the faults are those of the Windows-only code, built with the
windows preset and tested under Wine, in build/mutants-windows.  Prints,
for each fault, the tests that fail, or NOT CAUGHT; exits 1 if any fault
passes.  Most faults take about a minute each on 2 cores, a fault that
makes cases wait out their deadlines a few.  --first stops the suite at the
first test that fails, which is enough to know a fault is caught and takes
a fraction of the time; CI runs it so, and no change weakens the suite
unseen.
"""

import os
import re
import shutil
import subprocess
import sys

# name: (what the program would then do, the text in the source, its
# replacement), or, where the fault takes more than one edit, (what, (text,
# replacement), (text, replacement), ...)
WINDOWS_FAULTS = {
    "binary-mode-dropped": ("standard input is read in text mode, CR LF as LF",
                            "(void)_setmode(0, _O_BINARY);", ""),
    "console-read-not-capped": ("a console is asked for 64 KiB at once, which Windows 7 refuses",
                                "size = std::min(size, console_read);", "(void)console_read;"),
    "file-test-unmasked": ("the file type is tested without its mask, so no file is given back",
                           "(about.st_mode & _S_IFMT) == _S_IFREG", "about.st_mode == _S_IFREG"),
}
FAULTS = {
    "busy-wait": ("a non-blocking standard input is waited on by spinning",
                  "if (poll(&pending, 1, -1) < 0 && errno != EINTR)\n\t\t\t\treturn -1;",
                  "(void)pending;"),
    "end-forgotten": ("the end of input is read again after it is seen",
                      "in.ended = got <= 0;", "in.ended = got < 0;"),
    "inner-zero": ("the digit 0 is not taken after the first digit",
                   "return c >= '0' && c <= '9';", "return c >= '1' && c <= '9';"),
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
    "prompt-held-back": ("the prompt goes out with the result, after the read",
                         ('put(write_error, 1, "Input radius: ");', ""),
                         ('"Area of circle is %.3f"', '"Input radius: Area of circle is %.3f"')),
    "output-not-waited": ("a non-blocking standard output that is full fails the write",
                          "return waited(fd, POLLOUT, [&] { return write(fd, text, size); });",
                          "return write(fd, text, size);"),
    "wait-failure-ignored": ("a poll(2) that fails is taken as ready, and the wait spins",
                             "if (poll(&pending, 1, -1) < 0 && errno != EINTR)\n"
                             "\t\t\t\treturn -1;",
                             "(void)poll(&pending, 1, -1);"),
    "no-errno-is-success": ("a write that takes nothing and sets no errno is not a failure",
                            "error = done < 0 ? failure() : EIO;", "error = errno;"),
    "rounding-removed": ("products are not rounded to float where the arithmetic is wider",
                         "const volatile float stored = value;\n\treturn stored;",
                         "return value;"),
    "give-back-reversed": ("the offset is moved forward past what was read, not back",
                           "lseek(STDIN_FILENO, -count, SEEK_CUR)",
                           "lseek(STDIN_FILENO, count, SEEK_CUR)"),
    "short-write-restarted": ("a write that takes part of the text starts it again",
                              "text.remove_prefix(static_cast<std::size_t>(done));",
                              "text.remove_prefix(static_cast<std::size_t>(done) == text.size()"
                              " ? text.size() : 0);"),
    "writes-on-after-failure": ("the result is written after the prompt failed",
                                "while (!text.empty() && error == 0) {",
                                "while (!text.empty()) {"),
    # errno is cleared before each call; without that, a reason is left over.
    "errno-not-cleared": ("a read that fails without a reason gives the one an earlier call left",
                          "\t\terrno = 0;\n\t\tconst ssize_t done = transfer();",
                          "\t\tconst ssize_t done = transfer();"),
    "stale-errno-taken": ("a write that takes nothing gives whatever errno was left",
                          ("\t\terrno = 0;\n\t\tconst ssize_t done = transfer();",
                           "\t\tconst ssize_t done = transfer();"),
                          ("error = done < 0 ? failure() : EIO;", "error = failure();")),
    "errno-at-end": ("errno is read at the end of input as well as on a failure",
                     ("\t\terrno = 0;\n\t\tconst ssize_t done = transfer();",
                      "\t\tconst ssize_t done = transfer();"),
                     ("in.error = got < 0 ? failure() : 0;", "in.error = got <= 0 ? errno : 0;")),
    "no-reason-is-end": ("a read that fails without errno is taken for the end of input",
                         "in.error = got < 0 ? failure() : 0;", "in.error = got < 0 ? errno : 0;"),
    "close-unchecked": ("a close of standard output that fails passes as success",
                        "if (stdout_close() != 0 && error == 0)\n\t\terror = failure();",
                        "(void)error;\n\t(void)stdout_close();"),
    "close-reason-overwrites": ("a failed close replaces the reason of an earlier failure",
                                "if (stdout_close() != 0 && error == 0)",
                                "if (stdout_close() != 0)"),
    "error-not-waited": ("the line on a non-blocking standard error is not waited for",
                         "put(ignored, 2, line.data());",
                         "(void)ignored;\n\tif (write(2, line.data(), std::strlen(line.data())) < 0)"
                         "\n\t\treturn;"),
}


def run(*cmd, **kwargs):
    return subprocess.run(cmd, check=False, text=True, capture_output=True, **kwargs)


def main(names):
    first = "--first" in names
    windows = "--windows" in names
    names = [name for name in names if name not in ("--first", "--windows")]
    faults, preset = (WINDOWS_FAULTS, "windows") if windows else (FAULTS, "tests")
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    unknown = [name for name in names if name not in faults]
    if unknown:
        sys.exit(f"mutants: no fault named {', '.join(unknown)}; known: {', '.join(faults)}")
    work = os.path.join(top, "build", "mutants-windows" if windows else "mutants")
    shutil.rmtree(work, ignore_errors=True)
    files = run("git", "ls-files", cwd=top).stdout.split()
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        shutil.copy2(os.path.join(top, name), os.path.join(work, name))
    source = os.path.join(work, "src", "circle-area.cpp")
    with open(source, encoding="utf-8") as text:
        original = text.read()
    configured = run("cmake", "--preset", preset, cwd=work)
    if configured.returncode:
        sys.exit(configured.stdout + configured.stderr)

    escaped = []
    for name in names or faults:
        what, *edits = faults[name]
        edits = edits if isinstance(edits[0], tuple) else [tuple(edits)]
        faulty = original
        for old, new in edits:
            if original.count(old) != 1:
                sys.exit(f"mutants: {name}: {old!r} is not in the source exactly once")
            faulty = faulty.replace(old, new)
        with open(source, "w", encoding="utf-8") as text:
            text.write(faulty)
        built = run("cmake", "--build", "--preset", preset, cwd=work)
        if built.returncode:
            print(f"{name}: does not compile\n{(built.stdout + built.stderr)[-2000:]}")
            escaped.append(name)
            continue
        tested = run("ctest", "--preset", preset, *(["--stop-on-failure"] if first else []),
                     cwd=work)
        failed = re.findall(r" - (\S+) \((?:Failed|Timeout)\)", tested.stdout)
        if tested.returncode and failed:
            print(f"{name} ({what}): caught by {', '.join(failed)}")
        else:
            print(f"{name} ({what}): NOT CAUGHT")
            escaped.append(name)
        if windows:
            # Runs that Wine failed to start, which the driver ran again.
            path = os.path.join(work, "build", preset, "Testing", "Temporary", "LastTest.log")
            with open(path, encoding="utf-8", errors="replace") as log:
                for line in log:
                    if re.search(r"Wine did not start the program; .*; run again", line):
                        print(f"  {line.strip()}")
        sys.stdout.flush()
    if windows:
        # A run stopped at its first failure leaves out the test that ends
        # the Wine session.
        run("ctest", "--preset", preset, "-R", "^wine-stop$", cwd=work)
    return 1 if escaped else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
