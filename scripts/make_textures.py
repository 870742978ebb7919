#!/usr/bin/env python3
"""Draws the sample textures the demo and the examples ship (our own pictures, made here):
   host/data/crate.png                  a wooden crate face, 128 x 128
   examples/textures/data/maps/tiles.png  coloured tiles with mortar lines, 64 x 64
Run from anywhere; the files are written beside the sources. Only the standard library."""
import math, os, struct, zlib

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(v)))


def crate(x, y):
    n = 128
    frame = 12
    # Grain: a slow wave along the planks plus a fine ripple.
    grain = 18 * math.sin(y * 0.35 + 3 * math.sin(x * 0.05)) + 8 * math.sin(y * 2.1 + x * 0.3)
    plank_edge = (x % 26) in (0, 1)
    r, g, b = 168 + grain, 112 + grain * 0.8, 60 + grain * 0.5
    on_frame = x < frame or y < frame or x >= n - frame or y >= n - frame
    on_brace = abs(x - y) < 8 or abs(x - (n - 1 - y)) < 8
    if on_frame or on_brace:
        r, g, b = r * 0.78 + 20, g * 0.72 + 10, b * 0.7
    elif plank_edge:
        r, g, b = r * 0.55, g * 0.5, b * 0.45
    if x in (frame, n - 1 - frame) or y in (frame, n - 1 - frame):
        r, g, b = r * 0.5, g * 0.45, b * 0.4
    # Nails in the frame's corners.
    for cx, cy in ((6, 6), (n - 7, 6), (6, n - 7), (n - 7, n - 7)):
        if (x - cx) ** 2 + (y - cy) ** 2 <= 5:
            r, g, b = 90, 90, 96
    return clamp(r), clamp(g), clamp(b)


def tiles(x, y):
    size = 16
    tx, ty = x // size, y // size
    if x % size == 0 or y % size == 0:
        return 200, 200, 190
    hue = (tx * 3 + ty * 5) % 4
    base = [(200, 70, 50), (60, 140, 200), (230, 190, 60), (70, 170, 90)][hue]
    shade = 1.0 - 0.25 * ((x % size) + (y % size)) / (2 * size)
    return tuple(clamp(c * shade) for c in base)


write_png(os.path.join(root, "host/data/crate.png"), 128, 128, crate)
write_png(os.path.join(root, "examples/textures/data/maps/tiles.png"), 64, 64, tiles)
