"""Sample movie files: deterministic bytes, their movie hash, writing them out."""

import hashlib
import os
import struct

CHUNK = 65536
_MASK = (1 << 64) - 1


def movie_hash(data):
    """Movie hash of a file's bytes, as 16 lower-case hex digits.

    The size plus the little-endian 64-bit words of the first and the last
    64 KiB. A short last read overwrites only the front of the 8-byte buffer,
    which keeps the older bytes behind them and is never cleared between the
    passes; small files depend on that.
    """
    size = len(data)
    total = size
    buffer = bytearray(8)
    for start in (0, max(size - CHUNK, 0)):
        window = data[start:start + CHUNK]
        for pos in range(0, len(window), 8):
            piece = window[pos:pos + 8]
            buffer[:len(piece)] = piece
            total += struct.unpack("<Q", buffer)[0]
    return "%016x" % (total & _MASK)


def sample_bytes(name, size):
    """Pseudo-random bytes that depend only on the name and the size."""
    return hashlib.shake_256(("quenmark demo sample %s %d" % (name, size)).encode()).digest(size)


class SampleError(Exception):
    pass


def write_samples(directory, samples):
    """Writes each (file name, bytes) into directory; returns the paths.

    An existing file with the same bytes is kept as it is; any other file of
    that name is never replaced, since it may be the user's own movie.
    """
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name, data in samples:
        path = os.path.join(directory, name)
        if os.path.lexists(path):
            if not _holds(path, data):
                raise SampleError("refusing to overwrite %s: it exists and is not the demo sample"
                                  % path)
        else:
            # Exclusive create: never follows a link planted at that name.
            with open(path, "xb") as out:
                out.write(data)
        paths.append(path)
    return paths


def _holds(path, data):
    if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) != len(data):
        return False
    with open(path, "rb") as f:
        return f.read() == data
