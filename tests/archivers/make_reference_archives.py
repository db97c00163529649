#!/usr/bin/env python3
"""Writes reference archives with the real archivers of this machine.

Usage: make_reference_archives.py OUTPUT_FOLDER

Makes OUTPUT_FOLDER/tree (the files every archive is made from: nested
folders, an empty folder, an empty file, a file of several MiB, data that
does not compress, non-ASCII names: accented Latin, CJK, an emoji), one
archive per way of writing it, and
OUTPUT_FOLDER/cases.txt, one line per archive: its file name, a tab and
the folder it was made from.
"""

import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile

UTF8_NAME_FLAG = 1 << 11
DATA_DESCRIPTOR_FLAG = 1 << 3
ZIP64_EXTRA = 0x0001
UNICODE_PATH_EXTRA = 0x7075
HOST_UNIX = 3


def make_tree(root):
    """The source tree: every kind of item an installer's archive holds."""
    rng = random.Random(2024)
    files = {
        "readme.txt": b"Read me first.\r\n",
        "docs/guide.txt": b"Chapter one.\n" * 500,
        "docs/empty.txt": b"",
        "docs/big.log": b"".join(b"line %07d of a long log\n" % i for i in range(120000)),
        "bin/noise.bin": bytes(rng.getrandbits(8) for _ in range(1_500_000)),
        "src/lib/deep/a/b/c/d/data.bin": bytes(range(256)) * 64,
        "caf\u00e9/na\u00efve.txt": "na\u00efve caf\u00e9\n".encode(),
        "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt": "\u65e5\u672c\u8a9e\n".encode(),
        "\u03a9mega \u20ac.txt": b"omega",
        "na\u00efve caf\u00e9/\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt": b"nested\n",
        "\u00dcn\u00efc\u00f8d\u00e9/\u20acuro.txt": b"euro\n",
        "emoji \U0001f600/smile \U0001f600.txt": b"smile\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    os.makedirs(os.path.join(root, "empty folder"))
    os.makedirs(os.path.join(root, "src/lib/deep/only folders/x"))


def tree_items(root):
    """(archive name, path) of every folder and file below root, folders
    first in each folder, names with "/" and folders ending in "/"."""
    items = []
    for folder, folders, files in os.walk(root):
        folders.sort()
        relative = os.path.relpath(folder, root)
        if relative != ".":
            items.append((relative.replace(os.sep, "/") + "/", folder))
        for name in sorted(files):
            path = os.path.join(folder, name)
            items.append((os.path.relpath(path, root).replace(os.sep, "/"), path))
    return items


def python_archive(root, target, method, force_zip64=False, unseekable=False):
    """Python's zipfile; force_zip64 gives every entry Zip64 sizes, and an
    unseekable output makes it write data descriptors."""
    sink = io.BytesIO()
    stream = Unseekable(sink) if unseekable else sink
    with zipfile.ZipFile(stream, "w", compression=method) as archive:
        for name, path in tree_items(root):
            if name.endswith("/"):
                archive.writestr(zipfile.ZipInfo(name), b"")
                continue
            info = zipfile.ZipInfo.from_file(path, name)
            info.compress_type = method
            with open(path, "rb") as source, archive.open(info, "w", force_zip64=force_zip64) as entry:
                shutil.copyfileobj(source, entry)
    with open(target, "wb") as out:
        out.write(sink.getvalue())


class Unseekable(io.RawIOBase):
    """A write-only stream that cannot seek or tell, like a pipe."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, data):
        return self.sink.write(data)


def run(command, cwd, stdout=None):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=stdout)


def top_level(root):
    return sorted(os.listdir(root))


def infozip(root, target, *options):
    run(["zip", "-q", "-r", *options, target, *top_level(root)], root)


def infozip_to_pipe(root, target):
    with open(target, "wb") as out:
        pipe = subprocess.Popen(["zip", "-q", "-r", "-", *top_level(root)], cwd=root,
                                env=dict(os.environ, LC_ALL="C.UTF-8"), stdout=subprocess.PIPE)
        shutil.copyfileobj(pipe.stdout, out)
        if pipe.wait() != 0:
            raise RuntimeError("zip to a pipe failed")


def with_stub(archive, target, adjust):
    """The archive behind 20,000 bytes of another program; with adjust,
    Info-ZIP's -A moves its offsets to count the stub."""
    stub = b"MZ" + bytes(random.Random(7).getrandbits(8) for _ in range(19998))
    with open(archive, "rb") as source, open(target, "wb") as out:
        out.write(stub + source.read())
    if adjust:
        run(["zip", "-q", "-A", target], os.path.dirname(target))


def check(archive_path, names="flagged", expect_descriptor=False, expect_zip64=False):
    """Guards the case's point: non-ASCII names flagged UTF-8, or with
    names="unix" stored as UTF-8 without the flag or a Unicode Path field
    by a Unix host; data descriptors or Zip64 records where the case
    promises them."""
    with zipfile.ZipFile(archive_path) as archive:
        infos = archive.infolist()
        for info in infos:
            if info.filename.isascii():
                continue
            if names == "flagged" and not info.flag_bits & UTF8_NAME_FLAG:
                raise RuntimeError(f"{archive_path}: {info.filename!r} not flagged UTF-8")
            if names == "unix" and (info.flag_bits & UTF8_NAME_FLAG or info.create_system != HOST_UNIX
                                    or UNICODE_PATH_EXTRA in extra_ids(info.extra)):
                raise RuntimeError(f"{archive_path}: {info.filename!r} not plain UTF-8 from a Unix host")
        if expect_descriptor and not any(i.flag_bits & DATA_DESCRIPTOR_FLAG for i in infos):
            raise RuntimeError(f"{archive_path}: no data descriptor")
    if expect_zip64 and not any(ZIP64_EXTRA in extra_ids(e) for e in local_extras(archive_path, infos)):
        raise RuntimeError(f"{archive_path}: no Zip64 extra field")


def local_extras(archive_path, infos):
    """The extra field of each entry's local header."""
    with open(archive_path, "rb") as source:
        data = source.read()
    # Offsets in the central directory do not count a stub before the archive.
    base = data.index(b"PK\x03\x04")
    if infos and infos[0].header_offset == base:
        base = 0
    for info in infos:
        at = base + info.header_offset
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        yield data[at + 30 + name_length:at + 30 + name_length + extra_length]


def extra_ids(extra):
    ids, at = [], 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        ids.append(tag)
        at += 4 + size
    return ids


def main():
    out = os.path.abspath(sys.argv[1])
    shutil.rmtree(out, ignore_errors=True)
    tree = os.path.join(out, "tree")
    os.makedirs(tree)
    make_tree(tree)

    def at(name):
        return os.path.join(out, name)

    cases = []

    def case(name, make, source="tree", **expect):
        make(at(name))
        check(at(name), **expect)
        cases.append((name, source))

    case("python-stored.zip", lambda t: python_archive(tree, t, zipfile.ZIP_STORED))
    case("python-deflated.zip", lambda t: python_archive(tree, t, zipfile.ZIP_DEFLATED))
    case("python-zip64.zip", lambda t: python_archive(tree, t, zipfile.ZIP_DEFLATED, force_zip64=True),
         expect_zip64=True)
    case("python-pipe.zip", lambda t: python_archive(tree, t, zipfile.ZIP_DEFLATED, unseekable=True),
         expect_descriptor=True)
    # Info-ZIP's zip 3.0 stores the names as the file system gives them
    # (UTF-8 here), without flag bit 11 or a Unicode Path field, as a Unix
    # host: the tool reads them as UTF-8 for that host.
    unix = {"names": "unix"}
    case("infozip-deflated.zip", lambda t: infozip(tree, t), **unix)
    case("infozip-stored.zip", lambda t: infozip(tree, t, "-0"), **unix)
    case("infozip-pipe.zip", lambda t: infozip_to_pipe(tree, t), expect_descriptor=True, **unix)
    case("infozip-descriptors.zip", lambda t: infozip(tree, t, "-fd"), expect_descriptor=True, **unix)
    case("infozip-zip64.zip", lambda t: infozip(tree, t, "-fz"), expect_zip64=True, **unix)
    case("infozip-stub.zip", lambda t: with_stub(at("infozip-deflated.zip"), t, adjust=False), **unix)
    case("infozip-stub-adjusted.zip", lambda t: with_stub(at("infozip-deflated.zip"), t, adjust=True), **unix)
    case("bsdtar-deflated.zip", lambda t: run(["bsdtar", "--format", "zip", "-cf", t, *top_level(tree)], tree))
    case("bsdtar-stored.zip",
         lambda t: run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf", t,
                        *top_level(tree)], tree))
    case("bsdtar-zip64.zip",
         lambda t: run(["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf", t, *top_level(tree)], tree),
         expect_zip64=True)
    case("7zip-deflated.zip", lambda t: run(["7zz", "a", "-bd", "-bso0", "-tzip", t, *top_level(tree)], tree))
    case("7zip-stored.zip",
         lambda t: run(["7zz", "a", "-bd", "-bso0", "-tzip", "-mx=0", t, *top_level(tree)], tree))
    case("jar-deflated.zip",
         lambda t: run(["jar", "--create", "--no-manifest", "--file", t, *top_level(tree)], tree))

    with open(at("cases.txt"), "w", encoding="utf-8") as listing:
        for name, source in cases:
            listing.write(f"{name}\t{source}\n")


if __name__ == "__main__":
    main()
