#!/usr/bin/env python3
"""Writes archives past the limits of the classic ZIP records.

Usage: make_limit_archives.py many|huge OUTPUT_FOLDER

many: OUTPUT_FOLDER/many-entries.zip, 70,000 entries, so the entry count
      lives only in the Zip64 end record (the classic one says 65,535).
      Every 4,096th entry is a file f/NNNNN holding its index; the others
      are the folder entry d/, which costs the tool least to repeat. The
      last entry is the file last.txt.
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
    {"many": many, "huge": huge}[kind](out)


if __name__ == "__main__":
    main()
