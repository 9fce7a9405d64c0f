#!/usr/bin/env python3
"""Writes the hostile archives of hostile.test.sh into OUT.

  mkhostile.py OUT VICTIM FORMAT...

VICTIM is a folder outside the test folder that holds file_id.diz; the
unpackers' private folders lie three levels below VICTIM's parent, so
"../../../victim/file_id.diz" reaches it from there. FORMAT is zip, tar, arj
or cab (the last two made by their packers and then patched). Each archive is
named CASE.EXT; a case a format cannot hold is not written."""

import io
import os
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

TEXT = b"archive text\r\n"
# Beside an empty FILE_ID.DIZ: it must never be the description.
SDI = b"SECOND NAME TEXT\r\n"
MANY = 20000
HUGE_MIB = 1024


def deflate_zeros(prefix, mib, suffix):
    """Raw deflate of prefix, mib MiB of zeros and suffix, made in a moment:
    after a full flush the compressor starts afresh, so the block for one MiB
    of zeros repeats. Returns the data, its CRC-32 and its length."""
    chunk = bytes(1 << 20)
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    head = co.compress(prefix) + co.flush(zlib.Z_FULL_FLUSH)
    block = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    assert co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH) == block
    tail = co.compress(suffix) + co.flush()
    crc = zlib.crc32(prefix)
    for _ in range(mib):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(suffix, crc)
    return head + block * mib + tail, crc, len(prefix) + (mib << 20) + len(suffix)


def huge_zip(path, name):
    """A zip of about 1 MB whose one member expands to HUGE_MIB MiB."""
    data, crc, size = deflate_zeros(b"", HUGE_MIB, b"")
    n = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(n), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data),
                          size, len(n), 0, 0, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(local + n + data)
        at = f.tell()
        f.write(central + n)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(n), at, 0))


def huge_tgz(path, name):
    """A gzip-compressed tar whose one member is HUGE_MIB MiB of zeros."""
    info = tarfile.TarInfo(name)
    info.size = HUGE_MIB << 20
    data, crc, size = deflate_zeros(info.tobuf(format=tarfile.GNU_FORMAT), HUGE_MIB, bytes(1024))
    with open(path, "wb") as f:
        f.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + data)
        f.write(struct.pack("<II", crc, size & 0xFFFFFFFF))


def zip_link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, target)


def make_zip(out, victim):
    v = os.path.join(victim, "file_id.diz")
    cases = {
        "dotdot": lambda z: z.writestr("../../../victim/file_id.diz", TEXT),
        "absolute": lambda z: z.writestr(v, TEXT),
        # unzip reads a word that begins with "-d" as its folder to unpack into.
        "dashdir": lambda z: z.writestr("-d" + os.path.join(os.path.dirname(victim), "elsewhere", "file_id.diz"), TEXT),
        "linkfirst": lambda z: (zip_link(z, "file_id.diz", v), z.writestr("file_id.diz", TEXT)),
        "dirlink": lambda z: (zip_link(z, "d", victim), z.writestr("d/file_id.diz", TEXT)),
        "many": lambda z: [zip_link(z, "d%d/file_id.diz" % i, "x") for i in range(MANY)],
        "empty": lambda z: (z.writestr("DESC.SDI", SDI), z.writestr("FILE_ID.DIZ", b"")),
    }
    import warnings
    warnings.simplefilter("ignore")  # the duplicate name is the point
    for case, fill in cases.items():
        with zipfile.ZipFile(os.path.join(out, case + ".zip"), "w") as z:
            fill(z)
    huge_zip(os.path.join(out, "huge.zip"), "FILE_ID.DIZ")


def tar_add(t, name, data=None, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.mode = 0o644
    info.size = len(data) if data else 0
    t.addfile(info, io.BytesIO(data) if data else None)


def make_tar(out, victim):
    v = os.path.join(victim, "file_id.diz")
    cases = {
        "dotdot": lambda t: tar_add(t, "../../../victim/file_id.diz", TEXT),
        "absolute": lambda t: tar_add(t, v, TEXT),
        "linkfirst": lambda t: (tar_add(t, "file_id.diz", kind=tarfile.SYMTYPE, link=v),
                                tar_add(t, "file_id.diz", TEXT)),
        "dirlink": lambda t: (tar_add(t, "d", kind=tarfile.SYMTYPE, link=victim),
                              tar_add(t, "d/file_id.diz", TEXT)),
        "hardlink": lambda t: tar_add(t, "file_id.diz", kind=tarfile.LNKTYPE, link=v),
        "many": lambda t: [tar_add(t, "d%d/file_id.diz" % i, kind=tarfile.SYMTYPE, link="x")
                           for i in range(MANY)],
        "empty": lambda t: (tar_add(t, "DESC.SDI", SDI), tar_add(t, "FILE_ID.DIZ")),
    }
    for case, fill in cases.items():
        with tarfile.open(os.path.join(out, case + ".tar"), "w", format=tarfile.GNU_FORMAT) as t:
            fill(t)
    huge_tgz(os.path.join(out, "huge.tgz"), "FILE_ID.DIZ")


def packed(fmt, archive, members, encrypt=False):
    """Packs files MEMBERS (path -> bytes) into ARCHIVE with the packer of FMT."""
    with tempfile.TemporaryDirectory() as stage:
        for path, data in members.items():
            os.makedirs(os.path.join(stage, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(stage, path), "wb") as f:
                f.write(data)
        names = list(members)
        if fmt == "arj":
            cmd = ["arj", "a", "-y"] + (["-gsecret"] if encrypt else []) + [archive] + names
        else:
            cmd = ["gcab", "-c", "-z", archive] + names
        subprocess.run(cmd, cwd=stage, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def patch_name(fmt, archive, placeholder, name):
    """Replaces a member name in place by one of the same length; arj keeps a
    CRC-32 of each header, which is made again."""
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    for sep in (b"/", b"\\"):
        old = placeholder.replace(b"/", sep)
        at = data.find(old)
        if at >= 0:
            break
    assert at >= 0, (archive, placeholder)
    data[at:at + len(old)] = name.replace(b"/", sep)
    if fmt == "arj":
        start = data.rfind(b"\x60\xea", 0, at)
        size = struct.unpack_from("<H", data, start + 2)[0]
        body = bytes(data[start + 4:start + 4 + size])
        struct.pack_into("<I", data, start + 4 + size, zlib.crc32(body))
    with open(archive, "wb") as f:
        f.write(data)


def make_packed(fmt, out, victim):
    v = os.path.join(victim, "file_id.diz").encode()
    for case, name in (("dotdot", b"../../../victim/file_id.diz"), ("absolute", v)):
        placeholder = b"x" * (len(name) - len(b"/file_id.diz")) + b"/file_id.diz"
        archive = os.path.join(out, "%s.%s" % (case, fmt))
        packed(fmt, archive, {placeholder.decode(): TEXT})
        patch_name(fmt, archive, placeholder, name)
    packed(fmt, os.path.join(out, "huge." + fmt), {"FILE_ID.DIZ": bytes(16 << 20)})
    packed(fmt, os.path.join(out, "empty." + fmt), {"DESC.SDI": SDI, "FILE_ID.DIZ": b""})
    if fmt == "arj":
        # Every member fails (a wrong password): each is tried only while
        # the tries last.
        packed(fmt, os.path.join(out, "many.arj"), {"d%d/file_id.diz" % i: TEXT for i in range(100)}, True)


def main():
    out, victim = sys.argv[1], sys.argv[2]
    for fmt in sys.argv[3:]:
        {"zip": make_zip, "tar": make_tar}.get(fmt, lambda o, v: make_packed(fmt, o, v))(out, victim)


if __name__ == "__main__":
    main()
