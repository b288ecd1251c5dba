#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/.

The seeds are committed; run this again only to change them. Layouts are
described at the top of walk_fuzzer.cpp and pipeline_fuzzer.cpp.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
I32_MIN = -(2**31)
I32_MAX = 2**31 - 1


def write(target, name, data):
    path = HERE / "corpus" / target / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


# walk: one option byte (bit 0: every key typed ahead), then the keys.
walks = {
    "short-walk": b"\0" + b"iiiouue" + b"A",
    "typed-ahead": b"\1" + b"iie" + b"xyz",
    "extended-keys": b"\0" + b"\0H" + b"i" * 32 + b"\0M\0K" + b"e\0K",
    "every-key": b"\0" + bytes(range(1, 256)) + b"e" + b"\x1b",
    "full-circle": b"\0" + b"o" * 60 + b"u" * 61 + b"e" + b"q",
    "rise-sink-nudge": b"\0" + b"qqqqq" + b"a" * 12 + b"bbbffff" + b"o" + b"e" + b"0",
    "input-ends-in-walk": b"\0" + b" " + b"iiii",
    "through-the-scene": b"\0" + b" " + b"i" * 60 + b"o" * 30 + b"i" * 40 + b"lllljjjj" + b"e!",
    "ends-at-title": b"\0",
}
for name, data in walks.items():
    write("walk", name, data)


def i32(*values):
    """Each value wrapped to 32 bits, as the program's arithmetic does."""
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def camera(x, y, z, heading, view=(0, 0, 0)):
    return i32(x, y, z, *view) + struct.pack("<H", heading)


def project(point, origin):
    return b"\0" + i32(*point) + i32(*origin)


def clip(front, back, zc):
    return b"\1" + i32(*front) + i32(*back) + i32(zc)


def line(x0, y0, x1, y1):
    return b"\2" + struct.pack("<hhhh", x0, y0, x1, y1)


# pipeline: flags, camera, object, replacements, then operations.
SLOT0, SLOT1, SLOT2, OWN = 0, 1, 2, 3
NEW_VIEW, PAGE1, NEW_ORIGIN = 4, 8, 16

pipelines = {
    "scene-start": bytes([SLOT0]) + camera(0, 300, -3400, 0) + line(-50, 10, 200, 10),
    "scene-turned": bytes([SLOT1 | PAGE1]) + camera(0, 300, -3400, 30),
    "scene-close": bytes([SLOT2]) + camera(-200, 300, -900, 354),
    "far-positive": bytes([SLOT0]) + camera(I32_MAX - 500, 300, I32_MAX - 3400, 90),
    "far-negative": bytes([SLOT2 | PAGE1]) + camera(I32_MIN + 700, I32_MIN, I32_MIN + 100, 186),
    "after-long-walk": bytes([SLOT1]) + camera(0, 300, 21_500_000 * 100 - 3400, 6),
    # A vertex just in front of a wrapped near plane: its projection divides by 0.
    "divide-by-zero": bytes([OWN | NEW_VIEW | NEW_ORIGIN]) + camera(0, 0, 0, 0)
    + bytes([3, 2]) + i32(0, 0, 0) * 2 + bytes([0, 1])
    + i32(40, 30, I32_MAX, -40, -30, 0) + i32(0, 0, I32_MIN + 99),
    # The quotients that do not fit: INT32_MIN / -1 in a projection and a clip.
    "min-over-minus-one": bytes([OWN]) + camera(0, 0, 0, 0) + bytes([1, 1])
    + project((0x800000, 0, -101), (0, 0, 0))
    + clip((0, 0, I32_MAX), (I32_MIN, 0, I32_MIN), I32_MIN + 1)
    + clip((5, 5, 7), (1, 1, 7), 7),
    "lines": bytes([OWN | PAGE1]) + camera(0, 0, 0, 0) + bytes([1, 1])
    + line(0, 0, 3, 1) + line(2, 1, 0, 0) + line(0, 0, 32767, -32768)
    + line(-32768, -32768, 32767, 32767) + line(130, 70, 140, 80) + line(5, 5, 5, 5)
    + line(127, -20000, 0, 20000),
}
for name, data in pipelines.items():
    write("pipeline", name, data)
