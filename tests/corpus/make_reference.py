#!/usr/bin/env python3
"""Reads every archive of a folder with Python's zipfile, a reader that
shares no code with the tool, and writes what it finds for each entry, in
central-directory order, one line each, fields separated by tabs:

    archive  index  flag  name-as-hex  utf8-name-as-hex  ok  size  sha256
    archive  index  flag  name-as-hex  utf8-name-as-hex  error  reason

An archive that zipfile cannot open gives one line: archive  -1  error
reason. The name is the entry's raw bytes, as stored. The UTF-8 name is
the name as UTF-8 where the entry says how to read it that way (see
utf8_name), "-" where the name is left to the ANSI code page.

    make_reference.py CORPUS_FOLDER OUTPUT_FILE
"""

import hashlib
import os
import struct
import sys
import zipfile
import zlib

UTF8_NAME_FLAG = 0x800
UNICODE_PATH_EXTRA = 0x7075
UNIX_HOSTS = (3, 19)  # Unix, OS X


def raw_name(info):
    # zipfile decodes names as UTF-8 under flag bit 11, as CP437 otherwise;
    # both give the stored bytes back.
    encoding = "utf-8" if info.flag_bits & 0x800 else "cp437"
    return info.orig_filename.encode(encoding)


def unicode_path(info, raw):
    """The name of an Info-ZIP Unicode Path extra field (0x7075) in the
    entry's central extra field, up to its first NUL: version 1, the raw
    name's CRC-32, well-formed UTF-8. None when there is none, or when a
    record before it runs past the end of the extra field."""
    extra, at = info.extra, 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        at += 4
        if at + size > len(extra):
            return None
        if tag == UNICODE_PATH_EXTRA:
            data = extra[at:at + size]
            if len(data) < 5 or data[0] != 1 or struct.unpack_from("<I", data, 1)[0] != zlib.crc32(raw):
                return None
            try:
                return data[5:].split(b"\0")[0].decode("utf-8")
            except UnicodeDecodeError:
                return None
        at += size
    return None


def utf8_name(info):
    """The name as text where it is read as UTF-8: under flag bit 11 (each
    ill-formed part one U+FFFD, which Python's "replace" gives as the
    Unicode Standard recommends), from a Unicode Path field, or from a Unix
    or OS X host when the raw name is well-formed UTF-8 beyond ASCII. None
    where the ANSI code page reads it. The raw name ends at its first NUL."""
    raw = raw_name(info)
    name = raw.split(b"\0")[0]
    if info.flag_bits & UTF8_NAME_FLAG:
        return name.decode("utf-8", "replace")
    unicode_name = unicode_path(info, raw)
    if unicode_name is not None:
        return unicode_name
    if info.create_system in UNIX_HOSTS and not name.isascii():
        try:
            return name.decode("utf-8")
        except UnicodeDecodeError:
            pass
    return None


def entry_line(archive, index, zf, info):
    text = utf8_name(info)
    utf8_hex = "-" if text is None else text.encode("utf-8").hex()
    head = f"{archive}\t{index}\t{info.flag_bits}\t{raw_name(info).hex()}\t{utf8_hex}"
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
