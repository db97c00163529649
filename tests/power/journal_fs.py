"""A pass-through FUSE file system that journals, in the order it made
them, every operation that changes what a disk holds: each name made,
moved or removed, each write and truncation, and each fsync. The power-cut
check rebuilds from that journal what a disk would show after a cut
between any two of them.

    journal_fs.py BACKING MOUNTPOINT JOURNAL

Runs in the foreground until unmounted (fusermount -u MOUNTPOINT). Each
journal line is one JSON object, written and flushed before the operation
answers, so that a program that has seen a call return finds it in the
journal. Paths are relative to the mount point, with "/" between names.
"""

import base64
import errno
import json
import os
import sys
import threading

import fusepy
from fusepy import FUSE, FuseOSError, Operations


class JournalFS(Operations):
    """Every call goes to the same path beneath the backing folder; those
    that change the disk are made and journaled under one lock, so that the
    journal's order is the order in which the backing folder saw them."""

    def __init__(self, backing, journal_path):
        self.backing = os.path.realpath(backing)
        self.journal = open(journal_path, "a", encoding="utf-8")
        self.order = threading.Lock()

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _record(self, **fields):
        self.journal.write(json.dumps(fields) + "\n")
        self.journal.flush()

    def _changing(self, op, action, **fields):
        """Makes one change under the lock and journals it once made."""
        with self.order:
            try:
                result = action()
            except OSError as error:
                raise FuseOSError(error.errno)
            self._record(op=op, **fields)
            return result

    # What a disk holds is not changed by these.
    def access(self, path, mode):
        if not os.access(self._full(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        try:
            st = os.fstat(fh.fh) if path is None and fh is not None else os.lstat(self._full(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(st, key) for key in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime",
                                                  "st_nlink", "st_size", "st_uid")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    def read(self, path, size, offset, fi):
        return os.pread(fi.fh, size, offset)

    def flush(self, path, fi):
        return 0

    def chmod(self, path, mode):
        self._changing("chmod", lambda: os.chmod(self._full(path), mode), path=path, mode=mode)

    def chown(self, path, uid, gid):
        os.lchown(self._full(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._full(path), times, follow_symlinks=False)

    # Names.
    def mkdir(self, path, mode):
        self._changing("mkdir", lambda: os.mkdir(self._full(path), mode), path=path)

    def rmdir(self, path):
        self._changing("rmdir", lambda: os.rmdir(self._full(path)), path=path)

    def unlink(self, path):
        self._changing("unlink", lambda: os.unlink(self._full(path)), path=path)

    def rename(self, old, new):
        self._changing("rename", lambda: os.rename(self._full(old), self._full(new)), old=old, new=new)

    def symlink(self, target, source):
        self._changing("symlink", lambda: os.symlink(source, self._full(target)), path=target)

    def link(self, target, source):
        self._changing("link", lambda: os.link(self._full(source), self._full(target)), path=target, source=source)

    # Files: opened by the kernel's flags, so that an exclusive creation
    # stays exclusive.
    def create(self, path, mode, fi):
        full = self._full(path)
        flags = fi.flags

        def make():
            existed = os.path.lexists(full)
            fi.fh = os.open(full, flags, mode)
            return existed

        with self.order:
            try:
                existed = make()
            except OSError as error:
                raise FuseOSError(error.errno)
            self._record(op="create", path=path, fh=fi.fh, existed=existed,
                         trunc=bool(flags & os.O_TRUNC))
        return 0

    def open(self, path, fi):
        flags = fi.flags
        with self.order:
            try:
                fi.fh = os.open(self._full(path), flags)
            except OSError as error:
                raise FuseOSError(error.errno)
            self._record(op="open", path=path, fh=fi.fh, trunc=bool(flags & os.O_TRUNC))
        return 0

    def write(self, path, data, offset, fi):
        fh = fi.fh
        return self._changing("write", lambda: os.pwrite(fh, data, offset), fh=fh, offset=offset,
                              data=base64.b64encode(data).decode("ascii"))

    def truncate(self, path, length, fi=None):
        if fi is not None:
            fh = fi.fh
            self._changing("truncate", lambda: os.ftruncate(fh, length), fh=fh, length=length)
        else:
            self._changing("truncate", lambda: os.truncate(self._full(path), length), path=path, length=length)

    def fsync(self, path, datasync, fi):
        fh = fi.fh
        self._changing("fsync", lambda: os.fdatasync(fh) if datasync else os.fsync(fh), fh=fh,
                       datasync=bool(datasync))
        return 0

    def fsyncdir(self, path, datasync, fi):
        self._changing("fsyncdir", lambda: None, path=path)
        return 0

    def release(self, path, fi):
        fh = fi.fh
        self._changing("release", lambda: os.close(fh), fh=fh)
        return 0


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: journal_fs.py BACKING MOUNTPOINT JOURNAL")
    backing, mountpoint, journal = sys.argv[1:]
    FUSE(JournalFS(backing, journal), mountpoint, foreground=True, raw_fi=True, nothreads=False, big_writes=True,
         hard_remove=True)


if __name__ == "__main__":
    main()
