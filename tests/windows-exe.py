#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks circle-area.exe as Windows will see it, from the built file.

    windows-exe.py OBJDUMP EXE VERSION LICENSE

- It is a 64-bit x86-64 console program that runs on a bare Windows: it
  imports only DLLs of Windows' own, which every Windows it supports (7 to
  11) has, and none that comes with a compiler (libstdc++, libgcc,
  winpthread, ...).  The default build imports KERNEL32 and msvcrt alone;
  a user's flags may bring in more, e.g. -fstack-protector-strong ADVAPI32.
- It formats with the printf linked into it (mingw-w64's), whatever
  msvcrt.dll the user's Windows has.  This reads the symbol table, so it
  checks the unstripped build.
- Its version resource carries the project's version and names, and the
  copyright of LICENSE.
- Its manifest asks to run as the invoker and names Windows 7 to 11.
"""

import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

# DLLs of Windows' own that every Windows from 7 to 11 has, in System32.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "dbghelp.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",
    "mswsock.dll", "netapi32.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "userenv.dll", "version.dll", "winmm.dll", "ws2_32.dll",
}
RT_VERSION = 16
RT_MANIFEST = 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def resources(image):
    """The resources of a PE image: {(type, name, language): bytes}."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise ValueError("not a PE32+ (64-bit) image")
    rsrc_rva, rsrc_size = struct.unpack_from("<II", image, optional + 112 + 2 * 8)
    if not rsrc_size:
        return {}

    def offset(rva):
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", image, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise ValueError(f"RVA {rva:#x} is in no section")

    base = offset(rsrc_rva)

    def directory(at, path, found):
        named, numbered = struct.unpack_from("<HH", image, base + at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + at + 16 + 8 * i)
            key = path + (name if not name & 0x80000000 else f"#{name & 0x7FFFFFFF:x}",)
            if target & 0x80000000:
                directory(target & 0x7FFFFFFF, key, found)
            else:
                rva, size = struct.unpack_from("<II", image, base + target)
                found[key] = image[offset(rva):offset(rva) + size]
        return found

    return directory(0, (), {})


def version_info(data):
    """The fixed file version and the strings of a VS_VERSIONINFO block."""
    def align(at):
        return (at + 3) & ~3

    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = data.index(b"\0\0", at + 6)
        while (end - at) % 2:  # the terminator starts on a character
            end = data.index(b"\0\0", end + 1)
        key = data[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        children, child = [], align(value_at + size)
        while child < at + length:
            children.append(block(child))
            child = align(child + children[-1][3])
        return key, value, children, length

    key, fixed, children, _ = block(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("not a VS_VERSIONINFO resource")
    ms, ls = struct.unpack_from("<II", fixed, 8)
    file_version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    ms, ls = struct.unpack_from("<II", fixed, 16)
    product_version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, entries, _ in tables:
                for entry, value, _, _ in entries:
                    strings[entry] = value.decode("utf-16-le").rstrip("\0")
    return file_version, product_version, strings


def main(objdump, exe, version, license_path):
    failures = []
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                             check=True).stdout
    if "file format pei-x86-64" not in headers:
        failures.append("not a 64-bit x86-64 PE executable")
    if not re.search(r"Subsystem\s+00000003", headers):
        failures.append("not a console (CUI) program")
    for dll in re.findall(r"DLL Name: (\S+)", headers):
        print(f"imports {dll}")
        if dll.lower() not in SYSTEM_DLLS:
            failures.append(f"imports {dll}, which is not a DLL that every Windows from 7 "
                            "to 11 has")
    symbols = subprocess.run([objdump, "-t", exe], capture_output=True, text=True,
                             check=True).stdout
    if "__mingw_pformat" not in symbols:
        failures.append("mingw-w64's printf (__mingw_pformat) is not linked in")

    with open(exe, "rb") as image:
        found = resources(image.read())
    with open(license_path, encoding="utf-8") as text:
        copyright_line = next(line.strip() for line in text if line.startswith("Copyright "))

    versions = [data for key, data in found.items() if key[0] == RT_VERSION]
    if not versions:
        failures.append("no version resource")
    else:
        numbers = tuple(int(n) for n in version.split(".")) + (0,)
        file_version, product_version, strings = version_info(versions[0])
        print(f"version resource: {file_version} {strings}")
        want = {"FileVersion": version, "ProductVersion": version,
                "ProductName": "circle-area", "OriginalFilename": "circle-area.exe"}
        for key, value in want.items():
            if strings.get(key) != value:
                failures.append(f"{key} is {strings.get(key)!r}, not {value!r}")
        if not strings.get("FileDescription"):
            failures.append("no FileDescription")
        if copyright_line not in strings.get("LegalCopyright", ""):
            failures.append(f"LegalCopyright does not say {copyright_line!r}")
        if file_version != numbers or product_version != numbers:
            failures.append(f"fixed versions {file_version}, {product_version}, not {numbers}")

    manifests = [data for key, data in found.items() if key[0] == RT_MANIFEST]
    if not manifests:
        failures.append("no manifest")
    else:
        manifest = ET.fromstring(manifests[0])
        levels = [e.get("level") for e in manifest.iter()
                  if e.tag.endswith("}requestedExecutionLevel")]
        print(f"manifest: execution level {levels}")
        if levels != ["asInvoker"]:
            failures.append(f"the manifest asks for execution level {levels}, not asInvoker")
        named = {e.get("Id") for e in manifest.iter() if e.tag.endswith("}supportedOS")}
        for guid, name in SUPPORTED_OS.items():
            if guid not in named:
                failures.append(f"the manifest does not name {name} as supported")

    for failure in failures:
        print(f"{exe}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
