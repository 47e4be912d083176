#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds circle-area with each choice a user may make in their flags, each
in a fresh folder, and checks that the choice stands and the program works.

    python3 tests/build-choices.py [--jobs N] [NAME...]

Each build is in build/choices/NAME; a row may configure that folder twice,
as a user who changes their flags does, and must then give what a fresh
folder with the final settings gives.  For each native build, and for each
of its configurations: the program answers 5 with the area of 5 and status
0; readelf finds the ELF type, the link, the read-only, packed and bound
relocations that the row says, and the fortified calls (in the program, or
in its object where the program has no symbols); the object has the stack
protector that the row says; the compile command holds the fortify levels
(and, where the row says, the optimiser options) that the row says and no
other, and the options the row names; the linker warns of nothing; the
line of the link (or configure's, where nothing is decided) says what the
row says, where it says something; configure ran in an empty folder that it
left empty, and the links left nothing of their runs of the program
(gmon.out, .gcda files) anywhere; and the tests named pass (the hardening
test, which holds the program to its line, always; the whole suite where
the row says so).  The expectations are written out here, not taken from
the build.

The rows of their own (SETTINGS) build circle-area in other settings:
inside parent projects (with the parent's options, libraries and link
options), for Windows with a flag of the user's, cross-built with no
emulator, linked dynamically or with a Clang toolchain file, with a
toolchain whose own link fails, configured again with each input of the
compile's check changed, and built after the tools of the link changed
between two configures.

Rows run N at a time (2); each prints its line when it is done.  Needs
what the tests need, clang, ninja-build, lld and binutils-gold; the Windows
row the Windows build's packages, the cross rows g++-aarch64-linux-gnu and
qemu-user-static.  Exits 1 if any row fails.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANITIZE = "-fsanitize=address,undefined"
ANSWER = "Input radius: Area of circle is 78.500"
# The hardening test alone, or the whole table.
HARDENING, SUITE = "^hardening$", "."
LINKER_WARNING = re.compile(r"^\S*\bld(?:\.\w+)?: warning: .*", re.M)
TRACE = re.compile(r"^.*: (?:reference to|definition of) __snprintf_chk$", re.M)
NO_EMULATOR = "(not run: a cross build with no CMAKE_CROSSCOMPILING_EMULATOR)"


@dataclass
class Want:
    """What readelf must find in one configuration's program, what nm must
    find in its object, and the options its compile command holds."""
    static: bool
    pie: bool
    relro: bool
    now: Optional[bool]   # None: nothing to bind (a static program at a fixed address)
    relr: bool            # packed relative relocations
    fortified: Optional[bool]  # the object calls __snprintf_chk (None: either)
    protected: bool       # the object calls __stack_chk_fail
    levels: List[str]     # the -D_FORTIFY_SOURCE=N in the compile command, in order
    tests: str = HARDENING
    optimiser: Optional[List[str]] = None  # the -O options in the compile command, in order
    absent: List[str] = field(default_factory=list)  # options the compile command must not hold
    present: List[str] = field(default_factory=list)  # options it must hold


STATIC_PIE = dict(static=True, pie=True, relro=True, now=True, relr=True)
STATIC_FIXED = dict(static=True, pie=False, relro=True, now=None, relr=False)
DYNAMIC_PIE = dict(static=False, pie=True, relro=True, now=True, relr=False)
OURS = ["-D_FORTIFY_SOURCE=2"]
# What the project's hardening gives the object: its fortify level, its calls
# fortified, the stack protected; and its compile options.
HARDENING_OPTIONS = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection"]
HARDENED = dict(fortified=True, protected=True, levels=OURS, present=HARDENING_OPTIONS)
LLD = "-fuse-ld=lld -Wl,--fatal-warnings"
GOLD_SAID = r"ld\.gold: --no-dynamic-linker: unknown option"


def lld_packs():
    """Whether the lld in hand packs relative relocations, asked of lld
    itself: lld 14 knows no -z pack-relative-relocs, lld 19 does."""
    if not shutil.which("ld.lld"):
        return False
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "empty.cpp")
        program = os.path.join(scratch, "empty")
        with open(source, "w", encoding="utf-8") as out:
            out.write("int main() { return 0; }\n")
        linked = subprocess.run(["c++", "-fuse-ld=lld", "-static-pie",
                                 "-Wl,-z,pack-relative-relocs", "-Wl,--fatal-warnings",
                                 source, "-o", program], check=False, capture_output=True)
        return linked.returncode == 0 and "(RELR)" in subprocess.run(
            ["readelf", "-d", program], check=False, capture_output=True, text=True).stdout


# Packed where lld packs: the project asks for packing wherever the linker
# takes it.
LLD_PACKS = lld_packs()




@dataclass
class Row:
    name: str
    what: str
    want: Dict[str, Want]                 # by configuration
    args: List[str] = field(default_factory=list)
    env: Dict[str, str] = field(default_factory=dict)
    said: Optional[str] = None            # a pattern that configure's output must hold
    first: Optional[List[str]] = None     # the arguments of an earlier configure, if any
    compiler: Optional[str] = None        # a wrapper of g++, in the shell, that the row builds with
    launcher: Optional[str] = None        # a linker launcher of the user's, in the shell


ROWS = [
    Row("sanitizers", "a developer's sanitizers, in CXXFLAGS and LDFLAGS",
        {"Release": Want(**DYNAMIC_PIE, **HARDENED, tests=SUITE)},
        env=dict(CXXFLAGS=SANITIZE, LDFLAGS=SANITIZE),
        said=r"cannot link statically \(-static-pie: a program linked so does not run "
             r"\([^)]+\); -static: [^)]*cannot specify -static with -fsanitize=address\): "
             r"linking dynamically"),
    Row("lazy-norelro", "LDFLAGS asking for lazy binding and no RELRO",
        {"Release": Want(static=True, pie=True, relro=False, now=False, relr=True, **HARDENED)},
        env=dict(LDFLAGS="-Wl,-z,lazy -Wl,-z,norelro"),
        said=r"Release: static-pie; no GNU_RELRO, DT_RELR, no BIND_NOW; fortified calls"),
    Row("no-pie", "LDFLAGS=-no-pie",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(LDFLAGS="-no-pie"),
        said=r"linking -static, not -static-pie: it makes a program with an interpreter; "
             r"GNU_RELRO, no dynamic section; fortified calls"),
    Row("pic-off", "CMAKE_POSITION_INDEPENDENT_CODE=OFF",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        args=["-DCMAKE_POSITION_INDEPENDENT_CODE=OFF"]),
    Row("pic-off-dynamic", "CMAKE_POSITION_INDEPENDENT_CODE=OFF, linked dynamically",
        {"Release": Want(static=False, pie=False, relro=True, now=True, relr=False, **HARDENED)},
        args=["-DCMAKE_POSITION_INDEPENDENT_CODE=OFF", "-DCIRCLE_AREA_STATIC=OFF"]),
    Row("pie", "LDFLAGS=-pie, a dynamically linked PIE",
        {"Release": Want(**DYNAMIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-pie")),
    Row("build-type-none", "build type None, no flags: no optimiser, so nothing to fortify",
        {"None": Want(**STATIC_PIE, fortified=False, protected=True, levels=[])},
        args=["-DCMAKE_BUILD_TYPE=None"]),
    Row("debug-fortify-2", "build type Debug with CXXFLAGS=-D_FORTIFY_SOURCE=2",
        {"Debug": Want(**STATIC_PIE, fortified=False, protected=True,
                       levels=["-D_FORTIFY_SOURCE=2"])},
        args=["-DCMAKE_BUILD_TYPE=Debug"], env=dict(CXXFLAGS="-D_FORTIFY_SOURCE=2")),
    Row("unfortified-unprotected", "CXXFLAGS taking the fortify level and stack protection away",
        {"Release": Want(**STATIC_PIE, fortified=False, protected=False, levels=[])},
        env=dict(CXXFLAGS="-U_FORTIFY_SOURCE -fno-stack-protector")),
    Row("hardening-off", "-DCIRCLE_AREA_HARDENING=OFF: the toolchain's own defaults",
        {"Release": Want(static=True, pie=True, relro=True, now=False, relr=True,
                         fortified=False, protected=False, levels=[])},
        args=["-DCIRCLE_AREA_HARDENING=OFF"]),
    Row("clang", "Clang, whose C++ snprintf glibc cannot fortify",
        {"Release": Want(**STATIC_PIE, fortified=False, protected=True, levels=[])},
        args=["-DCMAKE_CXX_COMPILER=clang++"]),
    # Each configuration's own flags: level 3 in Release's, sanitizers in
    # Debug's, nothing in RelWithDebInfo's.
    Row("multi-config", "Ninja Multi-Config, each configuration with flags of its own",
        {"Debug": Want(**DYNAMIC_PIE, fortified=False, protected=True, levels=[], tests=SUITE),
         "Release": Want(**STATIC_PIE, fortified=True, protected=True,
                         levels=["-D_FORTIFY_SOURCE=3"], tests=SUITE),
         "RelWithDebInfo": Want(**STATIC_PIE, **HARDENED, tests=SUITE)},
        args=["-G", "Ninja Multi-Config",
              "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -D_FORTIFY_SOURCE=3",
              f"-DCMAKE_CXX_FLAGS_DEBUG=-g {SANITIZE}",
              f"-DCMAKE_EXE_LINKER_FLAGS_DEBUG={SANITIZE}"],
        said=r"circle-area Debug: cannot link statically .*: linking dynamically"),
    # lld 14 takes no -z pack-relative-relocs (it warns, or with
    # --fatal-warnings fails), lld 19 does.
    Row("lld", "LDFLAGS=-fuse-ld=lld: packed relocations where lld packs, and no warning",
        {"Release": Want(**dict(STATIC_PIE, relr=LLD_PACKS), **HARDENED)},
        env=dict(LDFLAGS="-fuse-ld=lld")),
    Row("lld-fatal-release", "lld with --fatal-warnings in Release's own link flags",
        {"Release": Want(**dict(STATIC_PIE, relr=LLD_PACKS), **HARDENED)},
        args=[f"-DCMAKE_EXE_LINKER_FLAGS_RELEASE={LLD}"]),
    # GNU ld takes its trace of a symbol for a warning: the links tried,
    # which do not trace, stand with the user's --fatal-warnings.
    Row("fatal-warnings", "GNU ld with --fatal-warnings",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-Wl,--fatal-warnings")),
    # A path of the user's named like an object of another configuration,
    # in the link's flags before the objects: the line names the
    # configuration all the same.
    Row("multi-config-folder-flag", "Ninja Multi-Config with LDFLAGS=-L.../lib.dir/Debug/x.o",
        {"Debug": Want(**STATIC_PIE, fortified=False, protected=True, levels=[]),
         "Release": Want(**STATIC_PIE, **HARDENED)},
        args=["-G", "Ninja Multi-Config", "-DCMAKE_CONFIGURATION_TYPES=Debug;Release"],
        env=dict(LDFLAGS="-L/nonexistent/lib.dir/Debug/x.o"),
        said=r"^-- circle-area Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$"),
    # The same with the objects in a response file, whose name names it.  The
    # compile's options are in one too, which Ninja removes: the command
    # shows none, and the object shows what they did.
    Row("multi-config-response-file", "the same, with the objects in a response file",
        {"Debug": Want(**STATIC_PIE, fortified=False, protected=True, levels=[]),
         "Release": Want(**STATIC_PIE, fortified=True, protected=True, levels=[])},
        args=["-G", "Ninja Multi-Config", "-DCMAKE_CONFIGURATION_TYPES=Debug;Release",
              "-DCMAKE_NINJA_FORCE_RESPONSE_FILE=ON"],
        env=dict(LDFLAGS="-L/nonexistent/lib.dir/Debug/x.o"),
        said=r"^-- circle-area Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$"),
    # A folder configured again with other flags decides by those, as a
    # fresh folder does: nothing of the first configure is kept.
    Row("reconfigured-to-lld", "configured plainly, then again with lld and --fatal-warnings",
        {"Release": Want(**dict(STATIC_PIE, relr=LLD_PACKS), **HARDENED)},
        first=[], args=[f"-DCMAKE_EXE_LINKER_FLAGS={LLD}"]),
    Row("reconfigured-from-lld", "configured with lld, then again with no link flags",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        first=[f"-DCMAKE_EXE_LINKER_FLAGS={LLD}"], args=["-DCMAKE_EXE_LINKER_FLAGS="]),
    # Gold makes no static-pie, and -static is at a fixed address, which PIC
    # ON refuses: the toolchain's own link, a PIE.
    Row("gold-pic", "LDFLAGS=-fuse-ld=gold with CMAKE_POSITION_INDEPENDENT_CODE=ON",
        {"Release": Want(**DYNAMIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-fuse-ld=gold"), args=["-DCMAKE_POSITION_INDEPENDENT_CODE=ON"],
        said=r"cannot link statically \(-static-pie: ld\.gold: --no-dynamic-linker: unknown option; "
             r"-static: it makes a program at a fixed address\): linking dynamically"),
    Row("gold", "LDFLAGS=-fuse-ld=gold, which makes no static-pie",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(LDFLAGS="-fuse-ld=gold"),
        said=r"linking -static, not -static-pie: ld\.gold: --no-dynamic-linker: unknown option"),
    Row("ldflags-static", "LDFLAGS=-static",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(LDFLAGS="-static"),
        said=r"linking -static, not -static-pie: ld: \S*crtbeginT\.o: relocation .* "
             r"can not be used when making a PIE object"),
    # static-pie in front, then -static -no-pie: a static program at a fixed
    # address, which is -static, whatever was tried to make it.
    Row("static-no-pie", "LDFLAGS=\"-static -no-pie\"",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(LDFLAGS="-static -no-pie"),
        said=r"linking -static, not -static-pie: it makes a program at a fixed address"),
    Row("no-pie-code", "CXXFLAGS=-fno-pie: code that no PIE can hold",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(CXXFLAGS="-fno-pie"),
        said=r"linking -static, not -static-pie: ld: circle-area\.cpp\.o: relocation .* "
             r"can not be used when making a PIE object"),
    # The sanitizers preset's compiler and flags: its runtime, linked into
    # the program, defines __snprintf_chk, where the program's code calls
    # plain snprintf.  Why -static gave way is what the linker said went
    # wrong, not where it was.
    Row("clang-sanitizers", "Clang with AddressSanitizer and UndefinedBehaviorSanitizer",
        {"Debug": Want(**DYNAMIC_PIE, fortified=False, protected=True, levels=[]),
         "RelWithDebInfo": Want(**DYNAMIC_PIE, fortified=False, protected=True, levels=[])},
        args=["-G", "Ninja Multi-Config", "-DCMAKE_CONFIGURATION_TYPES=Debug;RelWithDebInfo",
              "-DCMAKE_CXX_COMPILER=clang++", f"-DCMAKE_EXE_LINKER_FLAGS={SANITIZE}",
              f"-DCMAKE_CXX_FLAGS={SANITIZE} -fno-sanitize-recover=all"],
        said=r"circle-area RelWithDebInfo: cannot link statically \(-static-pie: [^;]+; "
             r"-static: (?!.*in function)[^;]*(undefined reference|error)[^;]*\): "
             r"linking dynamically; GNU_RELRO, BIND_NOW; calls not fortified"),
    # With no build type the top-level build takes Release, whose options
    # follow the user's.
    Row("o0-no-build-type", "CXXFLAGS=-O0 and no build type: Release's -O3 follows it",
        {"Release": Want(**STATIC_PIE, **HARDENED, optimiser=["-O0", "-O3"])},
        env=dict(CXXFLAGS="-O0")),
    # With link time optimisation the objects hold no machine code: only the
    # link shows the calls, and configure's check of the compile leaves link
    # time optimisation out.
    Row("lto", "CXXFLAGS=-flto LDFLAGS=-flto",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(CXXFLAGS="-flto", LDFLAGS="-flto"), said=r"; fortified calls"),
    Row("lto-own-level", "CXXFLAGS=\"-flto -D_FORTIFY_SOURCE=2\" LDFLAGS=-flto",
        {"Release": Want(**STATIC_PIE, fortified=True, protected=True,
                         levels=["-D_FORTIFY_SOURCE=2"])},
        env=dict(CXXFLAGS="-flto -D_FORTIFY_SOURCE=2", LDFLAGS="-flto"),
        said=r"; fortified calls"),
    Row("ipo", "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        args=["-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON"], said=r"; fortified calls"),
    # A program built to profile writes gmon.out where it runs, one built
    # for coverage .gcda files where its objects were: nothing of the runs
    # that the links make of it may stay (checked for every row).
    Row("profiled", "CXXFLAGS=-pg LDFLAGS=-pg",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(CXXFLAGS="-pg", LDFLAGS="-pg")),
    Row("coverage", "build type Coverage, a configuration of the user's, with --coverage",
        {"Coverage": Want(**STATIC_PIE, **dict(HARDENED, present=[*HARDENING_OPTIONS, "--coverage"]))},
        args=["-DCMAKE_BUILD_TYPE=Coverage", "-DCMAKE_CXX_FLAGS_COVERAGE=-O1 --coverage",
              "-DCMAKE_EXE_LINKER_FLAGS_COVERAGE=--coverage"]),
    # Configurations that CMake's try_compile projects lack, and the user's
    # general flags, which each configuration keeps in front of its own.
    Row("configs", "Ninja Multi-Config with MinSizeRel and Coverage, sanitizers in the general flags",
        {"MinSizeRel": Want(**DYNAMIC_PIE, **dict(HARDENED, present=[*HARDENING_OPTIONS, SANITIZE])),
         "Coverage": Want(**DYNAMIC_PIE, **dict(HARDENED, present=[SANITIZE, "--coverage"]))},
        args=["-G", "Ninja Multi-Config", "-DCMAKE_CONFIGURATION_TYPES=MinSizeRel;Coverage",
              "-DCMAKE_CXX_FLAGS_COVERAGE=-O1 --coverage",
              "-DCMAKE_EXE_LINKER_FLAGS_COVERAGE=--coverage"],
        env=dict(CXXFLAGS=SANITIZE, LDFLAGS=SANITIZE)),
    # Stripped, the program's calls are fortified as they are unstripped:
    # the linker, not the program's symbols, tells configure what they call.
    Row("stripped", "LDFLAGS=-s",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-s"), said=r"Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
    Row("strip-all", "LDFLAGS=-Wl,--strip-all",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-Wl,--strip-all"),
        said=r"Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
    # A dynamic program keeps the symbols it binds: the hardening test must
    # find its calls fortified, stripped or not.
    Row("stripped-dynamic", "LDFLAGS=-s, linked dynamically",
        {"Release": Want(**DYNAMIC_PIE, **HARDENED)},
        env=dict(LDFLAGS="-s"),
        args=["-DCIRCLE_AREA_STATIC=OFF", "-DCIRCLE_AREA_REQUIRED=fortified calls"],
        said=r"Release: linking dynamically; GNU_RELRO, BIND_NOW; fortified calls"),
    # No readelf: nothing can be decided, and the program is built as the
    # toolchain makes it (Debian's GCC: a PIE, relocations read-only).
    Row("no-readelf", "-DCMAKE_READELF= (none)",
        {"Release": Want(static=False, pie=True, relro=True, now=False, relr=False,
                         fortified=False, protected=False, levels=[], tests="^radius-5$")},
        args=["-DCMAKE_READELF="], said=r"Release: built as the toolchain makes it; "
                                       r"nothing decided \(no readelf"),
    # Compilers unlike this machine's: one that warns about an option it does
    # not take, one that makes no PIE unless asked.
    Row("compiler-warns", "a compiler that warns about -fcf-protection and ignores it",
        {"Release": Want(**STATIC_PIE, **dict(HARDENED, present=HARDENING_OPTIONS[:2]),
                         absent=["-fcf-protection"])},
        compiler='for a; do shift; if [ "$a" = -fcf-protection ]; then '
                 'echo "cc1plus: warning: \'-fcf-protection\' is not supported for this target" >&2; '
                 'else set -- "$@" "$a"; fi; done; exec g++ "$@"'),
    Row("compiler-no-default-pie", "a compiler that makes no PIE unless asked",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        compiler='exec g++ -fno-pie -no-pie "$@"'),
    # As Ubuntu's does, where the optimiser runs: no level is added to its own.
    Row("compiler-sets-level", "a compiler that sets a fortify level of its own",
        {"Release": Want(**STATIC_PIE, **dict(HARDENED, levels=[]))},
        compiler='exec g++ -D_FORTIFY_SOURCE=3 "$@"'),
    # A compiler given with words in front of it, as CXX="ccache g++" gives
    # it: the link's options and the compile's check go after them all.
    Row("cxx-words", "CXX=\"env g++\", a compiler named after a command that runs it",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        env=dict(CXX="env g++"),
        said=r"^-- circle-area Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$"),
    # A profiling runtime, linked in, that calls __snprintf_chk itself, as
    # Clang 14's does (readelf finds the call; Clang 19's makes none): the
    # line speaks of the program's own calls, and the runs of the program
    # that its links make leave no profile behind.
    Row("clang-profile", "Clang's source-based coverage, whose runtime may call __snprintf_chk",
        {"Release": Want(**STATIC_PIE, fortified=None, protected=True, levels=[])},
        args=["-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate",
              "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping"],
        said=r"^-- circle-area Release: static-pie; GNU_RELRO, DT_RELR, BIND_NOW; calls not fortified$"),
    # A wrapper that repeats each command on standard error, as logging
    # launchers do: an option the compiler takes is no less taken for that.
    Row("compiler-echoes", "a compiler that repeats each command on its standard error",
        {"Release": Want(**STATIC_PIE, **HARDENED)},
        compiler='echo "c++ $*" >&2; exec g++ "$@"'),
    # What the real link has and no copy of it would: libraries of the
    # user's, a linker launcher of the user's.
    Row("standard-libraries", "-DCMAKE_CXX_STANDARD_LIBRARIES=-lgcc_s, which has no static archive",
        {"Release": Want(**DYNAMIC_PIE, **HARDENED)},
        args=["-DCMAKE_CXX_STANDARD_LIBRARIES=-lgcc_s"],
        said=r"circle-area Release: cannot link statically \(-static-pie: ld: cannot find -lgcc_s"),
    Row("user-linker-launcher", "a linker launcher of the user's that links with gold",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        launcher='exec "$@" -fuse-ld=gold',
        said=r"circle-area Release: linking -static, not -static-pie: " + GOLD_SAID),
    # Each kind of link gives the reason of its last try: here lld refuses
    # -z pack-relative-relocs only where it does not pack (lld 14, with
    # --fatal-warnings), and the static-pie without it makes a program with
    # an interpreter, as -no-pie asks.
    Row("lld-no-pie", "LDFLAGS=\"-fuse-ld=lld -Wl,--fatal-warnings -no-pie\"",
        {"Release": Want(**STATIC_FIXED, **HARDENED)},
        env=dict(LDFLAGS=f"{LLD} -no-pie"),
        said=r"circle-area Release: linking -static, not -static-pie: it makes a program with an "
             r"interpreter; GNU_RELRO, no dynamic section; fortified calls"),
]


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=False, capture_output=True, text=True, **kwargs)


def printed(result):
    """The end of what a command printed, for a failure's message."""
    return (result.stdout + result.stderr)[-3000:]


def answers(command, **kwargs):
    """What is wrong with the answer of the program that command starts to 5:
    an empty list where it is the area of 5, with status 0."""
    answer = run(command, input="5", **kwargs)
    if (answer.stdout, answer.returncode) == (ANSWER, 0):
        return []
    return [f"answers 5 with {answer.stdout!r}, status {answer.returncode}, "
            f"{answer.stderr[-500:]!r}"]


def elf(program):
    """What readelf finds: static, pie, relro, now (None: no dynamic
    section), relr."""
    out = run(["readelf", "-W", "-h", "-l", "-d", program]).stdout
    dynamic = "Dynamic section" in out
    return dict(static="Requesting program interpreter" not in out,
                pie=re.search(r"^\s*Type:\s+DYN\b", out, re.M) is not None,
                relro=re.search(r"^\s*GNU_RELRO\s", out, re.M) is not None,
                now=re.search(r"\((?:FLAGS|FLAGS_1)\)[^\n]*\bNOW\b", out) is not None
                if dynamic else None,
                relr="(RELR)" in out)


def code(build, config, multi, program):
    """What the program's code calls: fortified, where it calls the C
    library's __snprintf_chk (undefined, or in a static program the C
    library's global definition, which a link takes in only where it is
    called), or where a static program has no symbols, where its object
    does; protected, where the program's object calls __stack_chk_fail.
    None where the object holds no code (link time optimisation)."""
    symbols = run(["readelf", "-W", "-S", "-s", "--dyn-syms", "-l", program]).stdout
    fortified = re.search(r" FUNC +GLOBAL +DEFAULT +(\[<localentry>: \d+\] +)?\S+ __snprintf_chk(@|$)",
                          symbols, re.M)
    found = glob.glob(os.path.join(build, "CMakeFiles", "circle-area.dir",
                                   *([config] if multi else []), "**", "circle-area.cpp.o"),
                      recursive=True)
    if len(found) != 1:
        return None
    own = run(["readelf", "-W", "-s", found[0]])
    stripped = "] .symtab " not in symbols and "program interpreter" not in symbols
    fortified = fortified is not None
    protected = None
    if own.returncode == 0 and " __gnu_lto_slim" not in own.stdout:
        protected = re.search(r" UND __stack_chk_fail$", own.stdout, re.M) is not None
        if stripped:
            fortified = re.search(r" UND __snprintf_chk$", own.stdout, re.M) is not None
    elif stripped:
        fortified = None
    return dict(fortified=fortified, protected=protected)


def check(row, config, build, built, environment):
    """The problems of one configuration of a row, its build's verbose output
    in hand, and what was seen."""
    want = row.want[config]
    problems = []
    line = next((line for line in built.splitlines()
                 if "src/circle-area.cpp" in line and " -c " in line
                 and "circle-area.dir" in line), None)
    if line is None:
        problems.append("the build shows no compile command of circle-area")
    else:
        levels = re.findall(r"-D_FORTIFY_SOURCE=\d+", line)
        if levels != want.levels:
            problems.append(f"compiled with {levels or 'no fortify level'}, want {want.levels}")
        for option in want.absent:
            if option in line.split():
                problems.append(f"compiled with {option}")
        for option in want.present:
            if option not in line.split():
                problems.append(f"compiled without {option}")
        optimiser = re.findall(r"(?<!\S)-O\w*", line)
        if want.optimiser is not None and optimiser != want.optimiser:
            problems.append(f"compiled with {optimiser}, want {want.optimiser}")
    multi = len(row.want) > 1
    program = os.path.join(build, config if multi else "", "circle-area")
    # In the build folder: a program built to profile writes gmon.out where it runs.
    problems += answers([program], env=environment, cwd=build)
    got = elf(program)
    objects = code(build, config, multi, program)
    if objects is None:
        problems.append("the build has not one object of circle-area.cpp")
    else:
        got.update(objects)
    for fact in ("static", "pie", "relro", "now", "relr", "fortified", "protected"):
        if got.get(fact) is not None and getattr(want, fact) is not None \
                and got[fact] != getattr(want, fact):
            problems.append(f"{fact}: {got[fact]}, want {getattr(want, fact)}")
    tested = run(["ctest", "--test-dir", build, "-C", config, "-j2", "--output-on-failure",
                  "--no-tests=error", "-R", want.tests], env=environment)
    summary = re.search(r"\d+% tests passed, \d+ tests? failed out of \d+", tested.stdout)
    if tested.returncode:
        problems.append(f"tests fail:\n{tested.stdout[-3000:]}")
    facts = ", ".join(f"{fact} {value}" for fact, value in got.items())
    return problems, f"{facts}; {summary.group(0) if summary else 'no tests'}"


def script(path, text):
    """Writes a shell script of text at path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"#!/bin/sh\n{text}\n")
    os.chmod(path, 0o755)


def native(row):
    """Builds a row's folder and checks each of its configurations: a list of
    (configuration, problems, what was seen)."""
    build = os.path.join(TOP, "build", "choices", row.name)
    shutil.rmtree(build, ignore_errors=True)
    environment = dict(os.environ, **row.env)
    # The tests of a sanitized build run as the sanitizers preset runs them.
    environment.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    configure = ["cmake", "-S", TOP, "-B", build, "-DBUILD_TESTING=ON"]
    # Wrappers in a folder whose name has a space: a path is one word.
    wrappers = os.path.join(build, "my wrappers")
    if row.compiler is not None:
        script(os.path.join(wrappers, "g++"), row.compiler)
        configure.append(f"-DCMAKE_CXX_COMPILER={wrappers}/g++")
    if row.launcher is not None:
        script(os.path.join(wrappers, "launcher"), row.launcher)
        configure.append(f"-DCMAKE_CXX_LINKER_LAUNCHER={wrappers}/launcher")
    # Configure runs in a folder of its own, which it must leave as it was.
    here = os.path.join(build, "here")
    os.makedirs(here)
    if row.first is not None:
        first = run([*configure, *row.first], env=environment, cwd=here)
        if first.returncode:
            return [("", [f"the first configure fails:\n{printed(first)}"], "")]
    configured = run([*configure, *row.args], env=environment, cwd=here)
    if configured.returncode:
        return [("", [f"configure fails:\n{printed(configured)}"], "")]
    problems = []
    if os.listdir(here):
        problems.append(f"configure left {', '.join(os.listdir(here))} in the folder it ran in")
    # Each configuration built, and its links' runs of the program gone.
    built = {}
    for config in row.want:
        done = run(["cmake", "--build", build, "--config", config, "--verbose"], env=environment)
        if done.returncode:
            return [("", problems + [f"{config} does not build:\n{printed(done)}"], "")]
        built[config] = done.stdout + done.stderr
        problems += [f"the linker warns: {warning}"
                     for warning in LINKER_WARNING.findall(built[config])]
        problems += [f"the build shows the link's trace: {trace}"
                     for trace in TRACE.findall(built[config])]
    runs = leftovers(build)
    if runs:
        problems.append(f"the links left behind: {', '.join(runs)}")
    output = configured.stdout + "".join(built.values())
    if row.said and not re.search(row.said, output, re.M):
        problems.append(f"no line says /{row.said}/; they said:\n{said(output)}")
    return ([("", problems, "")] if problems else []) + [
        (config, *check(row, config, build, built[config], environment)) for config in row.want]


def leftovers(folder):
    """What the links' runs of a program built to profile or for coverage,
    and the link that traces its calls, left under folder."""
    return sorted(os.path.relpath(os.path.join(path, name), folder)
                  for path, _, names in os.walk(folder) for name in names
                  if name == "gmon.out" or name.endswith((".gcda", ".profraw", ".traced")))


def inside_a_parent(build):
    """A parent project with a target and CTest of its own adds this tree:
    it configures, builds and runs, and adds to the parent's cache no entry
    but its own settings and CMake's (GNUInstallDirs', what project()
    records of it), no test, no packaging, and leaves the parent's build
    type and version (none) as they were."""
    source = os.path.join(build, "parent")
    os.makedirs(source)
    with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as text:
        text.write("cmake_minimum_required(VERSION 3.25)\nproject(parent CXX)\n"
                   "include(CTest)\nadd_custom_target(release-docs)\n"
                   f"if(WITH_CIRCLE_AREA)\n  add_subdirectory({TOP} circle-area)\nendif()\n")

    def cache(folder):
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as text:
            return dict(re.findall(r"^([^#/\n][^:\n]*):[A-Z]+=(.*)$", text.read(), re.M))

    problems = []
    alone, inside = os.path.join(build, "alone"), os.path.join(build, "inside")
    run(["cmake", "-S", source, "-B", alone])
    configured = run(["cmake", "-S", source, "-B", inside, "-DWITH_CIRCLE_AREA=ON"])
    if configured.returncode:
        return [f"configure fails:\n{printed(configured)}"], ""
    before, after = cache(alone), cache(inside)
    added = sorted(name for name in after.keys() - before.keys()
                   if not re.match(r"CIRCLE_AREA_|circle-area_|WITH_CIRCLE_AREA$|CMAKE_|_", name))
    if added:
        problems.append(f"adds to the parent's cache: {', '.join(added)}")
    if after.get("CMAKE_BUILD_TYPE") != before.get("CMAKE_BUILD_TYPE"):
        problems.append(f"sets the build type to {after.get('CMAKE_BUILD_TYPE')!r}")
    if after.get("CMAKE_PROJECT_VERSION") != before.get("CMAKE_PROJECT_VERSION"):
        problems.append(f"sets the parent's version to {after.get('CMAKE_PROJECT_VERSION')!r}")
    if os.path.exists(os.path.join(inside, "CPackConfig.cmake")):
        problems.append("writes the parent's CPackConfig.cmake")
    listed = run(["ctest", "--test-dir", inside, "-N"]).stdout
    if not re.search(r"Total Tests: 0\b", listed):
        problems.append(f"registers tests in the parent: {listed.strip().splitlines()[-1:]}")
    built = run(["cmake", "--build", inside])
    if built.returncode:
        return problems + [f"does not build:\n{printed(built)}"], ""
    problems += answers([os.path.join(inside, "circle-area", "circle-area")])
    return problems, (f"{len(after) - len(before)} cache entries more, CMake's or its own "
                      "settings; no tests; no CPack")


def windows_with_a_flag(build):
    """The windows preset with CXXFLAGS=-fstack-protector-strong, which brings
    in ADVAPI32, a DLL of Windows' own: windows-exe passes, and the program
    answers under Wine."""
    environment = dict(os.environ, CXXFLAGS="-fstack-protector-strong")
    configured = run(["cmake", "--preset", "windows", "-B", build], cwd=TOP, env=environment)
    if configured.returncode:
        return [f"configure fails:\n{printed(configured)}"], ""
    built = run(["cmake", "--build", build], env=environment)
    if built.returncode:
        return [f"does not build:\n{printed(built)}"], ""
    # The case needs the Wine session, which CTest starts and stops with it.
    tested = run(["ctest", "--test-dir", build, "--verbose", "--no-tests=error",
                  "-R", "^(windows-exe|radius-5)$"], env=environment)
    # The prefix is 700 MB that nothing else uses.
    shutil.rmtree(os.path.join(build, "tests", "wine"), ignore_errors=True)
    imports = re.findall(r"imports (\S+\.dll)", tested.stdout, re.I)
    if tested.returncode:
        return [f"tests fail:\n{tested.stdout[-3000:]}"], ""
    if "ADVAPI32.dll" not in imports:
        return [f"imports {imports}, not ADVAPI32.dll as this row is for"], ""
    summary = re.search(r"\d+% tests passed, \d+ tests? failed out of \d+", tested.stdout)
    return [], f"imports {', '.join(imports)}; {summary.group(0) if summary else ''}"


def cross_without_emulator(build):
    """A cross build for arm64 whose user names no emulator: nothing runs
    under one, at configure or at the link (a qemu earlier on PATH would
    say so), the link's line says that its program was not run, and only
    the tests that do not run the program are registered, which pass; the
    program, run under qemu here, works."""
    fake = os.path.join(build, "fake-qemu")
    called = os.path.join(build, "qemu-was-called")
    script(os.path.join(fake, "qemu-aarch64-static"),
           f'touch "{called}"\nexec /usr/bin/qemu-aarch64-static "$@"')
    environment = dict(os.environ, PATH=f"{fake}:{os.environ['PATH']}")
    configured = run(["cmake", "--preset", "cross", "-B", build, "-DCROSS_TRIPLET=aarch64-linux-gnu",
                      "-DCMAKE_CROSSCOMPILING_EMULATOR="], cwd=TOP, env=environment)
    if configured.returncode:
        return [f"configure fails:\n{printed(configured)}"], ""
    problems = []
    built = run(["cmake", "--build", build], env=environment)
    if built.returncode:
        return problems + [f"does not build:\n{printed(built)}"], ""
    if NO_EMULATOR not in built.stdout:
        problems.append(f"the link's line does not say that its program was not run:\n"
                        f"{said(built.stdout)}")
    if os.path.exists(called):
        problems.append("configure or the link ran something under qemu")
    tested = run(["ctest", "--test-dir", build, "--output-on-failure", "--no-tests=error"],
                 env=environment)
    listed = re.findall(r"Test +#\d+: (\S+)", tested.stdout)
    if tested.returncode or sorted(listed) != ["hardening", "refuses-fast-math"]:
        problems.append(f"tests {listed}, not those that need no emulator, or failing:\n"
                        f"{tested.stdout[-3000:]}")
    if os.path.exists(called):
        problems.append("the tests ran something under qemu")
    problems += answers(["qemu-aarch64-static", os.path.join(build, "circle-area")])
    got = elf(os.path.join(build, "circle-area"))
    # Unrun, the first link that links stands, hardened; its relocations
    # packed only where the cross binutils pack them.
    problems += [f"{fact}: {got[fact]}, want True" for fact in ("static", "pie", "relro", "now")
                 if got[fact] is not True]
    facts = ", ".join(f"{fact} {value}" for fact, value in got.items())
    return problems, f"{facts}; tests {', '.join(sorted(listed))} passed"


def said(output):
    """The lines about circle-area's link, configure's or the build's."""
    return "\n".join(l for l in output.splitlines() if l.startswith("-- circle-area"))


def configure_and_build(name, command, folder, pattern, **kwargs):
    """Configures with command into folder and builds it, verbosely: the
    problems, and the build's output where it built (else None); a line of
    configure's or of the link's must say what pattern matches."""
    configured = run([*command, "-B", folder], **kwargs)
    if configured.returncode:
        return [f"{name}: configure fails:\n{printed(configured)}"], None
    built = run(["cmake", "--build", folder, "--verbose"])
    output = configured.stdout + built.stdout + built.stderr
    problems = []
    if not re.search(pattern, output, re.M):
        problems.append(f"{name}: no line says /{pattern}/; they said:\n{said(output)}")
    if built.returncode:
        return problems + [f"{name}: does not build:\n{printed(built)}"], None
    return problems, built.stdout


# A parent project's own settings around the line that adds this tree
# (ADD; at the end where they do not say), the defaults (CIRCLE_AREA_STATIC
# and CIRCLE_AREA_HARDENING) on or off there, its build type, what a line
# must say, what the program must be (static, pie) and the fortify levels in
# its compile command.  The link is decided with all that the parent gives
# it, libraries and link options after it adds this tree included, so the
# build never contradicts the line; options in generator expressions, which
# only the build knows, are left out of configure's check of the compile,
# and nothing a parent sets stops configure.  With the defaults off nothing
# is decided.
PARENTS = [
    ("add_link_options(-fuse-ld=gold)", "ON", "Release",
     r"linking -static, not -static-pie: " + GOLD_SAID, (True, False), OURS),
    ("add_compile_options(-fno-pie)", "ON", "Release",
     r"linking -static, not -static-pie: ld: circle-area\.cpp\.o: relocation .* can not be used "
     r"when making a PIE object", (True, False), OURS),
    # A level the parent sets, to 0 here, stands: none is added on top.
    ("add_compile_definitions(_FORTIFY_SOURCE=0)", "ON", "Release",
     r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; calls not fortified$",
     (True, True), ["-D_FORTIFY_SOURCE=0"]),
    ('add_compile_options("$<$<CXX_COMPILER_ID:MSVC>:/W4;/WX>")', "OFF", "Release",
     r"built as the toolchain makes it; nothing decided \(CIRCLE_AREA_STATIC and "
     r"CIRCLE_AREA_HARDENING are OFF\)", (False, True), []),
    ('add_compile_options("$<$<CXX_COMPILER_ID:MSVC>:/W4;/WX>")', "ON", "Release",
     r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$", (True, True), OURS),
    ('add_compile_options("$<$<CONFIG:Debug>:-Og;-fno-pie>")', "ON", "Release",
     r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$", (True, True), OURS),
    # Debug's flags have no optimiser, so no level is added; the parent's
    # -Og, which only the build knows, does not change that.
    ('add_compile_options("$<$<CONFIG:Debug>:-Og;-fno-pie>")', "ON", "Debug",
     r"linking -static, not -static-pie: ld: circle-area\.cpp\.o: relocation ", (True, False), []),
    ('add_link_options("$<$<CONFIG:Release>:-fuse-ld=gold>")', "ON", "Release",
     r"linking -static, not -static-pie: " + GOLD_SAID, (True, False), OURS),
    ("add_library(parent-lib STATIC lib.cpp)\n"
     "set_target_properties(parent-lib PROPERTIES VERSION 7)\n"
     "add_compile_definitions(PARENT_VERSION=$<TARGET_PROPERTY:parent-lib,VERSION>)", "ON",
     "Release", r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$", (True, True), OURS),
    ("add_library(parent-lib STATIC lib.cpp)\n"
     "add_compile_definitions(PARENT_LIB=$<TARGET_FILE_NAME:parent-lib>)", "ON",
     "Release", r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls$", (True, True), OURS),
    # What the real link has that no copy of it would: the parent's own
    # libraries, its link options for this program, set after it adds it.
    ("add_library(shared SHARED lib.cpp)\nlink_libraries(shared)", "ON", "Release",
     r"cannot link statically \(-static-pie: ld: attempted static link of dynamic object "
     r"`\.\./libshared\.so'; -static: [^)]*\): linking dynamically", (False, True), OURS),
    ("ADD\ntarget_link_options(circle-area PRIVATE -fuse-ld=gold)", "ON", "Release",
     r"linking -static, not -static-pie: " + GOLD_SAID, (True, False), OURS),
    # A parent that sets no build type, as CMake's default is: the defaults
    # go to the flags of no configuration, the compile's and the link's
    # (-no-pie where the parent turns position-independent code off).
    ("link_libraries(m)", "ON", "", r"static-pie; GNU_RELRO, DT_RELR, BIND_NOW; calls not fortified$",
     (True, True), []),
    ("set(CMAKE_POSITION_INDEPENDENT_CODE OFF)\nADD", "ON", "",
     r"linking -static, not -static-pie: it makes a program with an interpreter", (True, False), []),
]


def parent_options(build):
    """Builds circle-area inside each parent of PARENTS: a line says what the
    case says, and the program builds, answers and is what the line said
    (the hardening test, where the link was decided)."""
    problems, seen = [], []
    for number, (settings, defaults, build_type, line, facts, levels) in enumerate(PARENTS):
        shown = [l for l in settings.splitlines() if l != "ADD"][-1]
        name = f"{shown} ({build_type or 'no build type'}, defaults {defaults})"
        source = os.path.join(build, str(number), "parent")
        os.makedirs(source)
        with open(os.path.join(source, "lib.cpp"), "w", encoding="utf-8") as text:
            text.write("int lib() { return 0; }\n")
        add = f"add_subdirectory({TOP} circle-area)"
        settings = settings.replace("ADD", add) if "ADD" in settings else f"{settings}\n{add}"
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as text:
            text.write(f"cmake_minimum_required(VERSION 3.25)\nproject(parent CXX)\n{settings}\n")
        inside = os.path.join(build, str(number), "build")
        found, output = configure_and_build(
            name, ["cmake", "-S", source, f"-DCMAKE_BUILD_TYPE={build_type}",
                   f"-DCIRCLE_AREA_STATIC={defaults}", f"-DCIRCLE_AREA_HARDENING={defaults}"],
            inside, rf"^-- circle-area{' ' * bool(build_type)}{build_type}: " + line)
        problems += found
        if output is None:
            continue
        program = os.path.join(inside, "circle-area", "circle-area")
        problems += [f"{name}: {problem}" for problem in answers([program])]
        got = elf(program)
        if (got["static"], got["pie"]) != facts:
            problems.append(f"{name}: static {got['static']}, pie {got['pie']}, not {facts}")
        compiled = next((l for l in output.splitlines()
                         if "src/circle-area.cpp" in l and " -c " in l), "")
        if re.findall(r"-D_FORTIFY_SOURCE=\d+", compiled) != levels or ">" in compiled:
            problems.append(f"{name}: compiled with {compiled}")
        if defaults == "ON" and not set(HARDENING_OPTIONS) <= set(compiled.split()):
            problems.append(f"{name}: compiled without all of {HARDENING_OPTIONS}: {compiled}")
        decided = os.path.exists(f"{program}.link")
        if decided == (defaults == "OFF"):
            problems.append(f"{name}: the link decided {decided}, with the defaults {defaults}")
        elif decided:
            held = hardening(program)
            if held.returncode:
                problems.append(f"{name}: the program is not what its line says:\n{printed(held)}")
        seen.append(f"{name}: static {got['static']}, pie {got['pie']}")
    return problems, "; ".join(seen)


def own_link_fails(build):
    """A toolchain that cannot link with the user's flags at all (GCC's link
    time optimisation, which lld cannot read): configure goes on, the link's
    line says that nothing was decided and quotes the linker, and the build
    fails with the linker's own words."""
    configured = run(["cmake", "-S", TOP, "-B", build, "-DCMAKE_CXX_COMPILER=g++",
                      "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON",
                      "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld"])
    if configured.returncode:
        return [f"configure fails:\n{printed(configured)}"], ""
    return failing_link(run(["cmake", "--build", build]))


def failing_link(built):
    """The problems of a build whose link must fail as the toolchain's own
    does, and say so in its line, and what was seen."""
    output = built.stdout + built.stderr
    line = re.search(r"^-- circle-area Release: built as the toolchain makes it; nothing decided "
                     r"\(its own link fails: (ld\.lld: error: [^\n]*)\)$", output, re.M)
    if not line:
        return [f"no line says that its own link fails, with lld's words:\n{said(output)}"], ""
    if built.returncode == 0 or output.count(line.group(1)) < 2:
        return [f"the build does not fail with '{line.group(1)}':\n{printed(built)}"], ""
    return [], f"the line and the linker both say '{line.group(1)}'"


def compile_command(folder):
    """circle-area's compile commands in folder's compile_commands.json, one
    for each configuration."""
    with open(os.path.join(folder, "compile_commands.json"), encoding="utf-8") as text:
        return sorted(entry["command"] for entry in json.load(text)
                      if entry["file"].endswith("src/circle-area.cpp")
                      and "circle-area.dir" in entry["command"])


def reconfigured(build):
    """A build folder configured again.  With nothing changed, configure runs
    no compiler (the compile's check is kept) and compiles as a fresh folder
    does, whatever the configurations and their names, none included, as in
    a parent that sets no build type (the compiler is a wrapper that logs
    each run).  With each input of the
    compile's check changed in turn, circle-area's compile command is the
    one a fresh folder with the same settings gives."""
    log = os.path.join(build, "compiles.log")
    wrapper = os.path.join(build, "tools", "g++")
    script(wrapper, f'echo "$@" >>{log}\nexec g++ "$@"')
    include = os.path.join(build, "tools", "directory.cmake")
    script(include, "")
    # A launcher through which the compiler warns of -fcf-protection.
    warns = os.path.join(build, "tools", "warns")
    script(warns, 'case " $* " in *" -fcf-protection "*) echo "warning: -fcf-protection '
                  'is not supported here" >&2 ;; esac\nexec "$@"')
    parent = os.path.join(build, "parent")
    os.makedirs(parent)
    with open(os.path.join(parent, "CMakeLists.txt"), "w", encoding="utf-8") as text:
        text.write(f"cmake_minimum_required(VERSION 3.25)\nproject(parent CXX)\n"
                   f"add_subdirectory({TOP} circle-area)\n")
    problems, seen = [], []
    for name, source, more in (("Release", TOP, []), ("no build type", parent, []),
                               ("Ninja Multi-Config", TOP, ["-G", "Ninja Multi-Config"])):
        folder = os.path.join(build, name.replace(" ", "-"))
        args = ["-S", source, f"-DCMAKE_CXX_COMPILER={wrapper}", "-DCIRCLE_AREA_STATIC=ON",
                "-DCIRCLE_AREA_HARDENING=ON", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *more]
        first = run(["cmake", *args, "-B", folder])
        before = os.path.getsize(log)
        again = run(["cmake", *args, "-B", folder])
        if first.returncode or again.returncode or os.path.getsize(log) != before:
            problems.append(f"{name}: configured again unchanged, the compiler ran:\n{printed(again)}")
        fresh = run(["cmake", *args, "-B", f"{folder}-fresh"])
        if fresh.returncode or compile_command(folder) != compile_command(f"{folder}-fresh"):
            problems.append(f"{name}: configured again unchanged, the compile is\n"
                            f"  {compile_command(folder)}\nwhere a fresh folder's is\n"
                            f"  {compile_command(f'{folder}-fresh')}")
        seen.append(f"{name}: unchanged, no compiler run, as fresh")
    changes = [
        ("CMAKE_CXX_FLAGS", [], ["-DCMAKE_CXX_FLAGS=-fno-stack-protector -U_FORTIFY_SOURCE"]),
        ("CMAKE_CXX_FLAGS again", [], ["-DCMAKE_CXX_FLAGS="]),
        ("CMAKE_CXX_FLAGS_RELEASE", [], ["-DCMAKE_CXX_FLAGS_RELEASE=-O0"]),
        ("CMAKE_CXX_FLAGS_RELEASE again", [], ["-DCMAKE_CXX_FLAGS_RELEASE=-O2"]),
        ("the folder's definitions", ["add_compile_definitions(_FORTIFY_SOURCE=1)"], []),
        ("the folder's options", ["add_compile_options(-O0)"], []),
        ("the folder's options again", [], []),
        ("CIRCLE_AREA_HARDENING", [], ["-DCIRCLE_AREA_HARDENING=OFF"]),
        ("CIRCLE_AREA_STATIC", [], ["-DCIRCLE_AREA_HARDENING=ON", "-DCIRCLE_AREA_STATIC=OFF"]),
        # Only the options tried change (-fPIE, with static), nothing else.
        ("CIRCLE_AREA_STATIC again", [], ["-DCIRCLE_AREA_STATIC=ON"]),
        ("CMAKE_POSITION_INDEPENDENT_CODE", [], ["-DCMAKE_POSITION_INDEPENDENT_CODE=OFF"]),
        ("the compiler's launcher", [], [f"-DCMAKE_CXX_COMPILER_LAUNCHER={warns}"]),
        ("a definition in a generator expression",
         ["add_compile_definitions($<$<CONFIG:Release>:_FORTIFY_SOURCE=1>)"], []),
        ("the build type", [], ["-DCMAKE_BUILD_TYPE=RelWithDebInfo"]),
    ]
    folder = os.path.join(build, "again")
    args = ["-S", TOP, f"-DCMAKE_CXX_COMPILER={wrapper}", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
            f"-DCMAKE_PROJECT_circle-area_INCLUDE={include}"]
    run(["cmake", *args, "-B", folder])
    for number, (name, lines, more) in enumerate(changes):
        with open(include, "w", encoding="utf-8") as text:
            text.write("\n".join(lines))
        args += more
        again = run(["cmake", *args, "-B", folder])
        fresh = os.path.join(build, f"fresh-{number}")
        made = run(["cmake", *args, "-B", fresh])
        if again.returncode or made.returncode:
            problems.append(f"{name}: configure fails:\n{printed(again)}{printed(made)}")
        elif compile_command(folder) != compile_command(fresh):
            problems.append(f"{name} changed, the compile is\n  {compile_command(folder)}\n"
                            f"where a fresh folder's is\n  {compile_command(fresh)}")
        shutil.rmtree(fresh)
        seen.append(f"{name}: as fresh")
    return problems, "; ".join(seen)


def hardening(program):
    """The hardening test, run on program."""
    return run(["cmake", f"-DREADELF={shutil.which('readelf')}", f"-DEXE={program}",
                "-P", os.path.join(TOP, "tests", "hardening.cmake")])


def held(program, *run_under):
    """What is wrong with a program that its link decided: its answer, and
    the hardening test, which holds it to the line of its link."""
    test = hardening(program)
    return answers([*run_under, program]) + (
        [f"it is not what its line says:\n{printed(test)}"] if test.returncode else [])


def hardening_test(build):
    """The hardening test holds a program to the line of its link: it fails
    where the line says another link, other relocations or other calls than
    readelf finds, or where the line is older than the program."""
    problems, seen = [], []
    # Clang's calls are not fortified; stripped and dynamic, its symbols
    # that show it are only the dynamic ones.
    for name, args in (("default", []), ("clang", ["-DCMAKE_CXX_COMPILER=clang++"]),
                       ("clang-stripped-dynamic", ["-DCMAKE_CXX_COMPILER=clang++",
                                                   "-DCIRCLE_AREA_STATIC=OFF",
                                                   "-DCMAKE_EXE_LINKER_FLAGS=-s"])):
        folder = os.path.join(build, name)
        built = run(["cmake", "-S", TOP, "-B", folder, *args])
        built = built if built.returncode else run(["cmake", "--build", folder, "-t", "circle-area"])
        if built.returncode:
            return [f"{name} does not build:\n{printed(built)}"], ""
    program = os.path.join(build, "default", "circle-area")
    unfortified = os.path.join(build, "clang", "circle-area")
    stripped = os.path.join(build, "clang-stripped-dynamic", "circle-area")
    with open(f"{stripped}.link", encoding="utf-8") as text:
        stripped_line = text.read().strip()
    if not stripped_line.endswith("; calls not fortified"):
        return [f"Clang's stripped dynamic program: its line is '{stripped_line}'"], ""
    wrong = [
        (program, "it is linked", "linking -static, not -static-pie: x; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
        (program, "it is linked", "linking dynamically; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
        (program, "its relocations", "static-pie; no GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
        (program, "its relocations", "static-pie; GNU_RELRO, BIND_NOW; fortified calls"),
        (program, "its relocations", "static-pie; GNU_RELRO, DT_RELR, no BIND_NOW; fortified calls"),
        (unfortified, "its calls", "static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls"),
        (stripped, "its calls", stripped_line.replace("calls not fortified", "fortified calls")),
    ]
    for path, fact, line in wrong:
        with open(f"{path}.link", "w", encoding="utf-8") as text:
            text.write(line + "\n")
        test = hardening(path)
        if test.returncode == 0 or fact not in " ".join(test.stderr.split()):
            problems.append(f"the line '{line}' does not fail on {fact}:\n{printed(test)}")
        seen.append(f"{fact} wrong: fails")
    os.utime(program, (time.time() + 5, time.time() + 5))
    with open(f"{program}.link", "w", encoding="utf-8") as text:
        text.write("static-pie; GNU_RELRO, DT_RELR, BIND_NOW; fortified calls\n")
    os.utime(f"{program}.link", (time.time(), time.time()))
    test = hardening(program)
    if test.returncode == 0:
        problems.append("a line older than its program passes")
    seen.append("an older line: fails")
    return problems, "; ".join(seen)


def link_tools_changed(build):
    """The tools of the link changed between two configures, then the build:
    the program is what its line says, and answers, and the linker warns of
    nothing; where the link cannot be made, its line says so in the
    linker's words.  Nothing of the first configure's stands for the link:
    the linker that COMPILER_PATH, -B or an options file (@FILE) picks, a compiler
    wrapper of the same size and time that links otherwise, a link time
    optimisation that lld cannot link, and Clang's target."""
    tools = os.path.join(build, "tools")
    os.makedirs(tools)
    options = os.path.join(tools, "pick.options")
    wrapper = os.path.join(tools, "c++")

    def linker(name, fuse="bfd"):
        path = os.path.join(tools, name, "ld")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.remove(path)
        os.symlink(shutil.which(f"ld.{fuse}"), path)
        return os.path.dirname(path)

    def picks(fuse):
        with open(options, "w", encoding="utf-8") as text:
            text.write(f"-fuse-ld={fuse}\n")

    def links_with(fuse):
        # Of one size, and one time, whichever linker it picks.
        text = f"#!/bin/sh\nexec g++ -fuse-ld={fuse} \"$@\"\n"
        with open(wrapper, "w", encoding="utf-8") as out:
            out.write(text + "#" * (40 - len(text)) + "\n")
        os.chmod(wrapper, 0o755)
        os.utime(wrapper, (1700000000, 1700000000))

    gold = r"linking -static, not -static-pie: ld(\.gold)?: --no-dynamic-linker: unknown option"
    cases = [
        ("COMPILER_PATH", [], lambda: linker("path", "gold"), [],
         dict(COMPILER_PATH=os.path.join(tools, "path")), gold),
        ("-B", [f"-DCMAKE_EXE_LINKER_FLAGS=-B{linker('b')}/"], lambda: linker("b", "gold"), [],
         {}, gold),
        ("an options file", [f"-DCMAKE_EXE_LINKER_FLAGS=@{options}"],
         lambda: picks("gold"), [], {}, gold),
        ("a wrapper", [f"-DCMAKE_CXX_COMPILER={wrapper}"], lambda: links_with("lld"), [], {},
         r"static-pie; GNU_RELRO, " + ("DT_RELR, " if LLD_PACKS else "") + "BIND_NOW"),
        ("IPO", ["-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld"], lambda: None,
         ["-DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE=ON"], {}, None),
        ("Clang's target", ["-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_CXX_COMPILER_TARGET=x86_64-linux-gnu"],
         lambda: None, ["-DCMAKE_CXX_COMPILER_TARGET=aarch64-linux-gnu",
                        "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64-static"], {},
         r"static-pie; GNU_RELRO, (DT_RELR, )?BIND_NOW; calls not fortified"),
    ]
    links_with("bfd")
    picks("bfd")
    problems, seen = [], []
    for name, first, change, more, env, line in cases:
        folder = os.path.join(build, name.replace(" ", "-").replace("'", ""))
        environment = dict(os.environ, **env)
        configured = run(["cmake", "-S", TOP, "-B", folder, *first])
        change()
        again = run(["cmake", "-S", TOP, "-B", folder, *first, *more], env=environment)
        if configured.returncode or again.returncode:
            problems.append(f"{name}: configure fails:\n{printed(configured)}{printed(again)}")
            continue
        built = run(["cmake", "--build", folder], env=environment)
        output = built.stdout + built.stderr
        if line is None:
            found, what = failing_link(built)
            problems += [f"{name}: {problem}" for problem in found]
            seen.append(f"{name}: {what}")
            continue
        if built.returncode:
            problems.append(f"{name}: does not build:\n{printed(built)}")
            continue
        if not re.search(rf"^-- circle-area Release: {line}", output, re.M):
            problems.append(f"{name}: no line says /{line}/; they said:\n{said(output)}")
        problems += [f"{name}: the linker warns: {warning}" for warning in LINKER_WARNING.findall(output)]
        emulator = ["qemu-aarch64-static"] if "aarch64" in " ".join(more) else []
        problems += [f"{name}: {problem}" for problem in
                     held(os.path.join(folder, "circle-area"), *emulator)]
        seen.append(f"{name}: {said(output).split(': ', 1)[-1].split(';')[0]}")
    return problems, "; ".join(seen)


def clang_cross(build):
    """A toolchain file of the user's for Clang targeting arm64, run under
    qemu: the compile takes only what Clang takes for that target (not
    -fcf-protection), and the program is what its line says, and answers."""
    toolchain = os.path.join(build, "clang-arm64.cmake")
    with open(toolchain, "w", encoding="utf-8") as text:
        text.write("set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR aarch64)\n"
                   "set(CMAKE_CXX_COMPILER clang++)\nset(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)\n"
                   "set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)\n")
    folder = os.path.join(build, "build")
    problems, output = configure_and_build(
        "clang-arm64", ["cmake", "-S", TOP, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"], folder,
        r"^-- circle-area Release: static-pie; GNU_RELRO, (DT_RELR, )?BIND_NOW; calls not fortified$")
    if output is None:
        return problems, ""
    compiled = next((l for l in output.splitlines() if "src/circle-area.cpp" in l and " -c " in l), "")
    if "-fcf-protection" in compiled.split() or "-fstack-protector-strong" not in compiled.split():
        problems.append(f"compiled with {compiled}")
    problems += LINKER_WARNING.findall(output)
    problems += held(os.path.join(folder, "circle-area"), "qemu-aarch64-static")
    return problems, "static-pie, no -fcf-protection; answers under qemu"


def cross_dynamic(build):
    """Cross builds for arm64 linked dynamically (CIRCLE_AREA_STATIC=OFF): with
    a toolchain file of the user's whose emulator has no sysroot, so that
    the program links but does not run where its link tries it, the link
    goes on and its line says so, with the run's status; with one whose emulator is
    a command with arguments that give it the sysroot, the program runs; with
    the cross preset and no emulator, the user's OFF stands and the line
    says the program was not run.  Each program is dynamic and answers under
    qemu with the target's libraries."""
    fake = os.path.join(build, "qemu")
    called = os.path.join(build, "qemu-was-called")
    script(fake, f'touch "{called}"\nexec qemu-aarch64-static "$@"')
    toolchains = {}
    for name, emulator in (("aarch64", fake), ("aarch64-sysroot", f"{fake} -L /usr/aarch64-linux-gnu")):
        toolchains[name] = os.path.join(build, f"{name}.cmake")
        with open(toolchains[name], "w", encoding="utf-8") as text:
            text.write("set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR aarch64)\n"
                       "set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)\n"
                       f"set(CMAKE_CROSSCOMPILING_EMULATOR {emulator})\n")
    problems, seen = [], []
    for name, args, line in (
            ("own-toolchain", ["-S", TOP, f"-DCMAKE_TOOLCHAIN_FILE={toolchains['aarch64']}"],
             r"linking dynamically \(did not run: exit status 255\); .*; fortified calls"),
            ("emulator-with-arguments",
             ["-S", TOP, f"-DCMAKE_TOOLCHAIN_FILE={toolchains['aarch64-sysroot']}"],
             r"linking dynamically; GNU_RELRO, BIND_NOW; fortified calls"),
            ("preset", ["--preset", "cross", "-DCROSS_TRIPLET=aarch64-linux-gnu",
                        "-DCMAKE_CROSSCOMPILING_EMULATOR="],
             r"linking dynamically " + re.escape(NO_EMULATOR))):
        folder = os.path.join(build, name)
        found, built = configure_and_build(name, ["cmake", *args, "-DCIRCLE_AREA_STATIC=OFF"],
                                           folder, r"circle-area Release: " + line, cwd=TOP)
        problems += found
        if built is None:
            continue
        program = os.path.join(folder, "circle-area")
        problems += answers(["qemu-aarch64-static", "-L", "/usr/aarch64-linux-gnu", program])
        if elf(program)["static"]:
            problems.append(f"{name}: linked statically, where CIRCLE_AREA_STATIC is OFF")
        seen.append(f"{name}: static {elf(program)['static']}")
    if not os.path.exists(called):
        problems.append("the link did not run its program under the toolchain's emulator")
    return problems, "; ".join(seen)


SETTINGS: Dict[str, "tuple[str, Callable]"] = {
    "parent": ("a parent project that adds this tree, with a target and CTest of its own",
               inside_a_parent),
    "windows": ("the windows preset with CXXFLAGS=-fstack-protector-strong", windows_with_a_flag),
    "cross-no-emulator": ("a cross build with -DCMAKE_CROSSCOMPILING_EMULATOR= (none)",
                          cross_without_emulator),
    "parent-options": ("parent projects' options, definitions, libraries and link options",
                       parent_options),
    "own-link-fails": ("GCC's link time optimisation with lld, which cannot link it",
                       own_link_fails),
    "reconfigured": ("a folder configured again, unchanged and with each input of the "
                     "compile's check changed", reconfigured),
    "link-tools-changed": ("the tools of the link changed between two configures, then the build",
                           link_tools_changed),
    "hardening-test": ("the hardening test given lines that its program contradicts",
                       hardening_test),
    "cross-dynamic": ("cross builds with CIRCLE_AREA_STATIC=OFF, where the program cannot run",
                      cross_dynamic),
    "clang-arm64": ("a Clang toolchain file for arm64, under qemu", clang_cross),
}


# What the rows need beyond what the tests need, and the Debian package of
# each: all rows, or the row named.
ARM64 = {"aarch64-linux-gnu-g++": "g++-aarch64-linux-gnu", "qemu-aarch64-static": "qemu-user-static"}
NEEDS = {"": {"clang++": "clang", "ninja": "ninja-build", "ld.lld": "lld"},
         "gold": {"ld.gold": "binutils-gold"},
         "user-linker-launcher": {"ld.gold": "binutils-gold"},
         "windows": {"x86_64-w64-mingw32-g++-posix": "g++-mingw-w64-x86-64-posix",
                     "/usr/lib/wine/wine64": "wine64"},
         "cross-no-emulator": ARM64, "cross-dynamic": ARM64, "clang-arm64": ARM64,
         "link-tools-changed": dict(ARM64, **{"ld.gold": "binutils-gold"}),
         "parent-options": {"ld.gold": "binutils-gold"}}


def main(arguments):
    jobs = 2
    if arguments[:1] == ["--jobs"] and len(arguments) > 1:
        jobs, arguments = int(arguments[1]), arguments[2:]
    names = arguments
    known = [row.name for row in ROWS] + list(SETTINGS)
    unknown = [name for name in names if name not in known]
    if unknown:
        sys.exit(f"build-choices: no row {', '.join(unknown)}; known: {', '.join(known)}")
    for row, tools in NEEDS.items():
        for tool, package in tools.items():
            if (not row or not names or row in names) and not shutil.which(tool):
                print(f"build-choices: {tool} is needed (Debian package {package})", file=sys.stderr)
                return 2

    def native_row(row):
        try:
            return [(f"{row.name} {config}".strip(), row.what, problems, seen)
                    for config, problems, seen in native(row)]
        except Exception as error:  # pylint: disable=broad-except
            return [(row.name, row.what, [f"the row itself failed: {error!r}"], "")]

    def setting(name, what, build_it):
        build = os.path.join(TOP, "build", "choices", name)
        shutil.rmtree(build, ignore_errors=True)
        os.makedirs(build)
        try:
            return [(name, what, *build_it(build))]
        except Exception as error:  # pylint: disable=broad-except
            return [(name, what, [f"the row itself failed: {error!r}"], "")]

    # The slowest first, so that the two at a time end together.
    work = [(setting, name, what, build_it) for name, (what, build_it) in SETTINGS.items()
            if not names or name in names]
    work += [(native_row, row) for row in ROWS if not names or row.name in names]
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        running = [pool.submit(*item) for item in work]
        for done in running:
            for name, what, problems, seen in done.result():
                if problems:
                    failed += 1
                    print(f"{name}: FAILED ({what}):\n  " + "\n  ".join(problems))
                else:
                    print(f"{name}: passed ({what}): {seen}")
                sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
