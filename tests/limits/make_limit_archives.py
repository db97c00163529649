#!/usr/bin/env python3
"""Writes archives past the limits of the classic ZIP records.

Usage: make_limit_archives.py many|miscounted|huge OUTPUT_FOLDER

many: OUTPUT_FOLDER/many-entries.zip, 70,000 entries, so the entry count
      lives only in the Zip64 end record (the classic one says 65,535).
      Every 4,096th entry is a file f/NNNNN holding its index; the others
      are the folder entry d/, which costs the tool least to repeat. The
      last entry is the file last.txt.
miscounted: OUTPUT_FOLDER/count-2p32.zip and count-2p32p1.zip, one file
      only.txt whose Zip64 end record counts 2**32 and 2**32 + 1 entries,
      counts whose low 32 bits are 0 and 1.
huge: OUTPUT_FOLDER/huge-entry.zip, the deflated entry huge.bin of
      HUGE_SIZE bytes (past 4 GiB, so its sizes need Zip64), followed by
      after.txt. huge.bin is made of 1 MiB blocks, each starting with its
      index as 8 little-endian bytes and zero after that.
"""

import os
import struct
import sys
import warnings
import zipfile
import zlib

ENTRY_COUNT = 70_000
FILE_EVERY = 4096
BLOCK = 1 << 20
HUGE_SIZE = (4 << 30) + BLOCK + 123


def many(out):
    # The repeated folder entry is on purpose.
    warnings.simplefilter("ignore", UserWarning)
    with zipfile.ZipFile(os.path.join(out, "many-entries.zip"), "w", zipfile.ZIP_STORED) as archive:
        for index in range(ENTRY_COUNT - 1):
            if index % FILE_EVERY == 0:
                archive.writestr("f/%05d" % index, b"%d" % index)
            else:
                archive.writestr("d/", b"")
        archive.writestr("last.txt", b"the last of %d entries" % ENTRY_COUNT)


def miscounted(out):
    name, data = b"only.txt", b"the only entry"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data),
                        len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 20, 0, 0, 0, 0, crc, len(data),
                          len(data), len(name), 0, 0, 0, 0, 0, 0) + name
    for suffix, count in (("2p32", 1 << 32), ("2p32p1", (1 << 32) + 1)):
        zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                                len(central), len(local))
        locator = struct.pack("<IIQI", 0x07064B50, 0, len(local) + len(central), 1)
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        with open(os.path.join(out, "count-%s.zip" % suffix), "wb") as archive:
            archive.write(local + central + zip64_end + locator + end)


def huge_block(index, size):
    return (struct.pack("<Q", index) + bytes(BLOCK - 8))[:size]


def huge(out):
    with zipfile.ZipFile(os.path.join(out, "huge-entry.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo("huge.bin")
        info.compress_type = zipfile.ZIP_DEFLATED
        with archive.open(info, "w", force_zip64=True) as entry:
            for index, start in enumerate(range(0, HUGE_SIZE, BLOCK)):
                entry.write(huge_block(index, min(BLOCK, HUGE_SIZE - start)))
        archive.writestr("after.txt", b"after the huge entry")


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    {"many": many, "miscounted": miscounted, "huge": huge}[kind](out)


if __name__ == "__main__":
    main()
