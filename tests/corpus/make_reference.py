#!/usr/bin/env python3
"""Reads every archive of a folder with Python's zipfile, a reader that
shares no code with the tool, and writes what it finds for each entry, in
central-directory order, one line each, fields separated by tabs:

    archive  index  flag  name-as-hex  ok  size  sha256
    archive  index  flag  name-as-hex  error  reason

An archive that zipfile cannot open gives one line: archive  -1  error
reason. The name is the entry's raw bytes, as stored.

    make_reference.py CORPUS_FOLDER OUTPUT_FILE
"""

import hashlib
import os
import sys
import zipfile


def raw_name(info):
    # zipfile decodes names as UTF-8 under flag bit 11, as CP437 otherwise;
    # both give the stored bytes back.
    encoding = "utf-8" if info.flag_bits & 0x800 else "cp437"
    return info.orig_filename.encode(encoding)


def entry_line(archive, index, zf, info):
    head = f"{archive}\t{index}\t{info.flag_bits}\t{raw_name(info).hex()}"
    try:
        data = zf.read(info)
    except Exception as error:  # any refusal: method, password, CRC, header
        return f"{head}\terror\t{type(error).__name__}"
    return f"{head}\tok\t{len(data)}\t{hashlib.sha256(data).hexdigest()}"


def archive_lines(folder, archive):
    try:
        with zipfile.ZipFile(os.path.join(folder, archive)) as zf:
            return [entry_line(archive, i, zf, info) for i, info in enumerate(zf.infolist())]
    except Exception as error:
        return [f"{archive}\t-1\terror\t{type(error).__name__}"]


def main():
    folder, output = sys.argv[1], sys.argv[2]
    lines = []
    for archive in sorted(os.listdir(folder)):
        if archive.endswith(".zip"):
            lines.extend(archive_lines(folder, archive))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".part", "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
