"""The disk a power cut leaves, rebuilt from journal_fs.py's journal under
what NTFS promises: every change of names (made, moved, removed) in the
order made, and each file's data only as of its last fsync, so that a file
never flushed has no bytes at all."""

import base64


class Node:
    """A file or folder: what it holds now, and what the disk holds of it."""

    def __init__(self, kind, data=b""):
        self.kind = kind
        self.data = bytearray(data)
        self.durable = bytes(data)


def _move(names, old, new):
    """Moves old, and for a folder everything beneath it, to new."""
    names[new] = names.pop(old)
    prefix = old + "/"
    for path in [p for p in names if p.startswith(prefix)]:
        names[new + path[len(old):]] = names.pop(path)


def _write(node, offset, data):
    end = offset + len(data)
    if len(node.data) < offset:
        node.data.extend(b"\0" * (offset - len(node.data)))
    node.data[offset:end] = data


def apply(names, handles, record):
    """Applies one journal record to names (path -> Node) and handles (the
    file system's handle -> Node)."""
    op = record["op"]
    if op == "mkdir":
        names[record["path"]] = Node("dir")
    elif op in ("rmdir", "unlink"):
        names.pop(record["path"], None)
    elif op == "rename":
        names.pop(record["new"], None)
        _move(names, record["old"], record["new"])
    elif op == "create":
        if not record["existed"] or record["path"] not in names:
            names[record["path"]] = Node("file")
        node = names[record["path"]]
        if record.get("trunc"):
            del node.data[:]
        handles[record["fh"]] = node
    elif op == "open":
        node = names.get(record["path"])
        if node is not None:
            if record.get("trunc"):
                del node.data[:]
            handles[record["fh"]] = node
    elif op == "write":
        node = handles.get(record["fh"])
        if node is not None:
            _write(node, record["offset"], base64.b64decode(record["data"]))
    elif op == "truncate":
        node = handles.get(record["fh"]) if "fh" in record else names.get(record["path"])
        if node is not None:
            del node.data[record["length"]:]
            node.data.extend(b"\0" * (record["length"] - len(node.data)))
    elif op == "fsync":
        node = handles.get(record["fh"])
        if node is not None:
            node.durable = bytes(node.data)
    elif op == "release":
        handles.pop(record["fh"], None)
    elif op in ("symlink", "link"):
        names[record["path"]] = Node("link")


def replay_points(initial, records, within):
    """Yields (k, disk) for each point k = 0 .. len(records), the cut after
    the first k records: disk maps each path at or beneath within to
    (kind, the bytes on the disk). initial: path -> (kind, bytes or None),
    the disk before the first record, all of it on the disk."""
    names = {path: Node(kind, data or b"") for path, (kind, data) in initial.items()}
    handles = {}
    prefix = within + "/"

    def disk():
        return {path: (node.kind, node.durable) for path, node in names.items()
                if path == within or path.startswith(prefix)}

    yield 0, disk()
    for index, record in enumerate(records):
        apply(names, handles, record)
        yield index + 1, disk()
