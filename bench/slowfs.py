#!/usr/bin/python3
"""A read-only view of a folder through FUSE, each request answered after a
fixed delay: a stand-in for a network file system, where every folder
listing and every file status is a round trip to a server.

    bench/slowfs.py SOURCE MOUNTPOINT [DELAY_MS]    (default 0.5 ms)
    fusermount -u MOUNTPOINT                       to stop it

Requests are served on threads of their own, as a network file system
serves requests sent side by side. Needs python3-fusepy (Debian) and root
or /dev/fuse access.
"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Slow(Operations):
    def __init__(self, source, delay):
        self.source = source
        self.delay = delay

    def _path(self, path):
        return os.path.join(self.source, path.lstrip('/'))

    def _wait(self):
        time.sleep(self.delay)

    def getattr(self, path, fh=None):
        self._wait()
        try:
            st = os.lstat(self._path(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        keys = ('st_mode', 'st_ino', 'st_nlink', 'st_uid', 'st_gid', 'st_size',
                'st_atime', 'st_mtime', 'st_ctime')
        out = {k: getattr(st, k) for k in keys}
        out['st_mtime'] = st.st_mtime_ns / 1e9
        out['st_ctime'] = st.st_ctime_ns / 1e9
        return out

    def readdir(self, path, fh):
        self._wait()
        try:
            names = os.listdir(self._path(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return ['.', '..'] + names

    def readlink(self, path):
        self._wait()
        return os.readlink(self._path(path))

    def open(self, path, flags):
        self._wait()
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        self._wait()
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    delay = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.0005
    FUSE(Slow(os.path.realpath(sys.argv[1]), delay), sys.argv[2], foreground=True,
         nothreads=False, ro=True, allow_other=False, attr_timeout=60, entry_timeout=60)
