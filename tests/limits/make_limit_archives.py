#!/usr/bin/env python3
"""Writes archives past the limits of the classic ZIP records.

Usage: make_limit_archives.py many|miscounted|huge|big OUTPUT_FOLDER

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
big: archives past 2 GiB and 4 GiB, cheaply: their big entry is stored
      zeros, left as a hole in a sparse file, so each takes a few bytes of
      disk and a moment to write.
      OUTPUT_FOLDER/past-2gib.zip: the stored entry big.bin of PAST_2GIB
      bytes, then small.txt, whose local header lies past 2 GiB; classic
      records.
      OUTPUT_FOLDER/past-4gib.zip: the stored entry big.bin of PAST_4GIB
      bytes, its sizes in Zip64 fields, then small.txt, whose local header
      lies past 4 GiB (its offset in a Zip64 field), and the Zip64 end
      record.
      OUTPUT_FOLDER/expected.txt: for each archive a line "NAME SIZE CRC"
      giving big.bin's size and CRC-32 in decimal.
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
PAST_2GIB = (2 << 30) + (64 << 20) + 5
PAST_4GIB = (4 << 30) + (64 << 20) + 7
SMALL_NAME = b"small.txt"
SMALL_DATA = b"the small entry after the big one"
ZEROS_CHUNK = 64 << 20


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


def crc_of_zeros(size):
    zeros = bytes(ZEROS_CHUNK)
    crc = 0
    for start in range(0, size, ZEROS_CHUNK):
        crc = zlib.crc32(zeros[:min(ZEROS_CHUNK, size - start)], crc)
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


def write_big_archive(path, big_size, big_crc):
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


def big(out):
    lines = []
    for name, size in (("past-2gib.zip", PAST_2GIB), ("past-4gib.zip", PAST_4GIB)):
        crc = crc_of_zeros(size)
        write_big_archive(os.path.join(out, name), size, crc)
        lines.append("%s %d %d\n" % (name, size, crc))
    with open(os.path.join(out, "expected.txt"), "w") as expected:
        expected.writelines(lines)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    {"many": many, "miscounted": miscounted, "huge": huge, "big": big}[kind](out)


if __name__ == "__main__":
    main()
