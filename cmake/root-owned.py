# SPDX-License-Identifier: MIT
"""Makes every entry of a .tar.gz or a .zip that CPack made owned by root.

CPack before CMake 4.3 writes the builder's user and group into its
archives, so that the same commit gives other bytes for each user who
builds it, and root unpacking a .tar.gz gets a program that another user
owns.  Each entry is given uid and gid 0 (and, in the tar, the names
root/root); nothing else in the archive changes.

    python3 root-owned.py PACKAGE...
"""

import gzip
import io
import struct
import sys
import tarfile


def tar_gz(path):
    with tarfile.open(path) as old:
        entries = [(m, old.extractfile(m).read() if m.isreg() else None) for m in old]
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as new:
        for member, data in entries:
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            new.addfile(member, None if data is None else io.BytesIO(data))
    # No name and no time in the gzip header: the same bytes at any time.
    with open(path, "wb") as out, gzip.GzipFile(
        filename="", fileobj=out, mode="wb", compresslevel=9, mtime=0
    ) as packed:
        packed.write(raw.getvalue())


def zip_ids(data, at, size):
    """Zeroes the ids in the Info-ZIP Unix field (0x7875) of one extra field:
    a version byte, then the uid and the gid, each after its size in bytes."""
    end = at + size
    while at + 4 <= end:
        tag, length = struct.unpack_from("<HH", data, at)
        if tag == 0x7875:
            uid = at + 6
            gid = uid + data[uid - 1] + 1
            data[uid : uid + data[uid - 1]] = bytes(data[uid - 1])
            data[gid : gid + data[gid - 1]] = bytes(data[gid - 1])
        at += 4 + length


def zip_file(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    record = data.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", data, record + 10)
    for _ in range(count):  # each entry of the central directory, and its local header
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        (local,) = struct.unpack_from("<I", data, at + 42)
        zip_ids(data, at + 46 + name, extra)
        local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
        zip_ids(data, local + 30 + local_name, local_extra)
        at += 46 + name + extra + comment
    with open(path, "wb") as f:
        f.write(data)


for package in sys.argv[1:]:
    if package.endswith(".tar.gz"):
        tar_gz(package)
    elif package.endswith(".zip"):
        zip_file(package)
