#!/usr/bin/env python3
"""Writes archives past 2 GiB and 4 GiB, cheaply: their big entry is
stored zeros, left as a hole in a sparse file, so each takes a few bytes
of disk and a moment to write.

Usage: make_big_archives.py OUTPUT_FOLDER

OUTPUT_FOLDER/past-2gib.zip: the stored entry big.bin of PAST_2GIB bytes,
      then small.txt, whose local header lies past 2 GiB; classic records.
OUTPUT_FOLDER/past-4gib.zip: the stored entry big.bin of PAST_4GIB bytes,
      its sizes in Zip64 fields, then small.txt, whose local header lies
      past 4 GiB (its offset in a Zip64 field), and the Zip64 end record.
OUTPUT_FOLDER/expected.txt: for each archive a line "NAME SIZE CRC" giving
      big.bin's size and CRC-32 in decimal.
"""

import os
import struct
import sys
import zlib

PAST_2GIB = (2 << 30) + (64 << 20) + 5
PAST_4GIB = (4 << 30) + (64 << 20) + 7
SMALL_NAME = b"small.txt"
SMALL_DATA = b"the small entry after the big one"
CHUNK = 64 << 20


def crc_of_zeros(size):
    zeros = bytes(CHUNK)
    crc = 0
    for start in range(0, size, CHUNK):
        crc = zlib.crc32(zeros[:min(CHUNK, size - start)], crc)
    return crc


def local_header(name, crc, size, zip64):
    if zip64:
        extra = struct.pack("<HHQQ", 1, 16, size, size)
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc, 0xFFFFFFFF,
                           0xFFFFFFFF, len(name), len(extra)) + name + extra
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, size, size,
                       len(name), 0) + name


def central_record(name, crc, size, offset):
    """A directory record; sizes and offset past 32 bits go to a Zip64 field."""
    fields = []
    if size >= 0xFFFFFFFF:
        fields += [size, size]
    if offset >= 0xFFFFFFFF:
        fields.append(offset)
    extra = struct.pack("<HH%dQ" % len(fields), 1, 8 * len(fields), *fields) if fields else b""
    small_size = 0xFFFFFFFF if size >= 0xFFFFFFFF else size
    small_offset = 0xFFFFFFFF if offset >= 0xFFFFFFFF else offset
    version = 45 if fields else 20
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0, 0, 0, 0x21, crc,
                       small_size, small_size, len(name), len(extra), 0, 0, 0, 0,
                       small_offset) + name + extra


def write_archive(path, big_size, big_crc):
    zip64 = big_size >= 0xFFFFFFFF
    small_crc = zlib.crc32(SMALL_DATA)
    with open(path, "wb") as archive:
        archive.write(local_header(b"big.bin", big_crc, big_size, zip64))
        archive.seek(big_size, os.SEEK_CUR)  # the zeros: a hole
        small_offset = archive.tell()
        archive.write(local_header(SMALL_NAME, small_crc, len(SMALL_DATA), False) + SMALL_DATA)
        directory_offset = archive.tell()
        directory = (central_record(b"big.bin", big_crc, big_size, 0)
                     + central_record(SMALL_NAME, small_crc, len(SMALL_DATA), small_offset))
        archive.write(directory)
        if directory_offset >= 0xFFFFFFFF:
            end64_offset = archive.tell()
            archive.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2, 2,
                                      len(directory), directory_offset))
            archive.write(struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1))
        archive.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(directory),
                                  min(directory_offset, 0xFFFFFFFF), 0))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, size in (("past-2gib.zip", PAST_2GIB), ("past-4gib.zip", PAST_4GIB)):
        crc = crc_of_zeros(size)
        write_archive(os.path.join(out, name), size, crc)
        lines.append("%s %d %d\n" % (name, size, crc))
    with open(os.path.join(out, "expected.txt"), "w") as expected:
        expected.writelines(lines)


if __name__ == "__main__":
    main()
