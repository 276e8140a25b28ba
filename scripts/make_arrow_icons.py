#!/usr/bin/env python3
"""Writes the small chevron arrows the style sheet draws in combo and spin boxes.

Usage: scripts/make_arrow_icons.py [OUT_DIR]   (default: src/app/ui/resources/icons)
Plain Python (zlib only), so the PNGs can be made again without image tools.
"""
import os
import struct
import sys
import zlib

SIZE = 12          # logical pixels; an @2x file is written next to each
STROKE = 1.6       # logical line width
SAMPLES = 4        # supersampling per axis

COLOURS = {"": (0x47, 0x54, 0x67), "_disabled": (0xb8, 0xc1, 0xcc)}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def chevron(points_down, scale):
    size = SIZE * scale
    half = STROKE * scale / 2
    # A chevron 8 wide and 4.5 high, centred.
    left, right = 2.0 * scale, 10.0 * scale
    top, bottom = 3.75 * scale, 8.25 * scale
    mid = size / 2
    if points_down:
        segments = [(left, top, mid, bottom), (mid, bottom, right, top)]
    else:
        segments = [(left, bottom, mid, top), (mid, top, right, bottom)]
    coverage = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    if min(segment_distance(px, py, *s) for s in segments) <= half:
                        hits += 1
            row.append(hits / (SAMPLES * SAMPLES))
        coverage.append(row)
    return coverage


def write_png(path, coverage, colour):
    height, width = len(coverage), len(coverage[0])
    raw = bytearray()
    for row in coverage:
        raw.append(0)
        for alpha in row:
            raw.extend((*colour, round(alpha * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as handle:
        handle.write(png)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "src", "app", "ui", "resources", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for direction, down in (("down", True), ("up", False)):
        for suffix, colour in COLOURS.items():
            for scale, tag in ((1, ""), (2, "@2x")):
                name = f"arrow_{direction}{suffix}{tag}.png"
                write_png(os.path.join(out_dir, name), chevron(down, scale), colour)


if __name__ == "__main__":
    main()
