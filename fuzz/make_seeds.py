#!/usr/bin/env python3
"""Writes the fuzz targets' seeds: a few small valid files per image decoder, each shaped to
reach a different branch of it (pixel formats, palettes, run-length coding, interlacing,
chroma subsampling, restart markers), operation sequences for the primitive calls and
settings for the variables file. Only the standard library is used, so the seeds can be made
again on any machine: python3 fuzz/make_seeds.py
"""
import math
import os
import struct
import sys
import zlib


def gradient(w, h):
    """RGBA rows of a picture with some structure: gradients, a diagonal, alpha varying."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            r = (x * 255) // max(w - 1, 1)
            g = (y * 255) // max(h - 1, 1)
            b = 255 if (x + y) % 5 == 0 else (x * y * 7) & 0xFF
            a = 255 - ((x * 31 + y * 17) & 0x7F)
            row.append((r, g, b, a))
        rows.append(row)
    return rows


# ---- BMP

def bmp(w, h, bits, pixels, palette=None, compression=0, data=None, v5=False, top_down=False):
    if data is None:
        out = bytearray()
        rows = pixels if top_down else list(reversed(pixels))
        for row in rows:
            line = bytearray()
            if bits == 24:
                for r, g, b, a in row:
                    line += bytes((b, g, r))
            elif bits == 32:
                for r, g, b, a in row:
                    line += bytes((b, g, r, a))
            elif bits == 16:
                for r, g, b, a in row:
                    line += struct.pack('<H', ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
            elif bits == 8:
                line += bytes(row)
            elif bits == 4:
                for i in range(0, len(row), 2):
                    line.append((row[i] << 4) | (row[i + 1] if i + 1 < len(row) else 0))
            elif bits == 1:
                for i in range(0, len(row), 8):
                    v = 0
                    for k in range(8):
                        if i + k < len(row) and row[i + k]:
                            v |= 0x80 >> k
                    line.append(v)
            while len(line) % 4:
                line.append(0)
            out += line
        data = bytes(out)
    header_size = 124 if v5 else 40
    masks = b''
    if compression == 3:  # bit fields
        masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F) if bits == 16 else \
            struct.pack('<IIII', 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in (palette or []))
    info = struct.pack('<IiiHHIIiiII', header_size, w, -h if top_down else h, 1, bits, compression,
                       len(data), 2835, 2835, len(palette or []), 0)
    if v5:
        extra = masks if masks else b'\0' * 16
        extra = extra.ljust(16, b'\0')
        info += extra + b'BGRs' + b'\0' * (124 - 40 - 16 - 4)
        masks = b''
    offset = 14 + len(info) + len(masks) + len(pal)
    return b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + masks + pal + data


def bmp_seeds():
    px = gradient(5, 3)
    idx = [[(x + y) % 4 for x in range(5)] for y in range(3)]
    pal4 = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    rle8 = bytes([3, 1, 0, 3, 2, 3, 0, 0,      # a run of three, three literals (padded), end of line
                  5, 2, 0, 0,                  # a run of five, end of line
                  0, 2, 1, 1, 2, 0, 0, 1])     # a delta, a run, end of bitmap
    return {
        '24': bmp(5, 3, 24, px),
        '24td': bmp(5, 3, 24, px, top_down=True),
        '32a': bmp(5, 3, 32, px, compression=3),
        '16bf': bmp(5, 3, 16, px, compression=3),
        '8pal': bmp(5, 3, 8, idx, palette=pal4),
        '4pal': bmp(5, 3, 4, idx, palette=pal4),
        '1pal': bmp(5, 3, 1, [[v & 1 for v in row] for row in idx], palette=pal4[:2]),
        'rle8': bmp(5, 3, 8, None, palette=pal4, compression=1, data=rle8),
        'v5': bmp(5, 3, 32, px, compression=3, v5=True),
    }


# ---- TGA

def tga(w, h, image_type, bits, data, cmap=None, descriptor=0):
    cmap_type = 1 if cmap else 0
    cmap_spec = struct.pack('<HHB', 0, len(cmap) // 3 if cmap else 0, 24 if cmap else 0)
    header = struct.pack('<BBB', 0, cmap_type, image_type) + cmap_spec + struct.pack('<HHHHBB', 0, 0, w, h, bits, descriptor)
    return header + (cmap or b'') + data


def tga_seeds():
    px = gradient(4, 3)
    bgr = b''.join(bytes((b, g, r)) for row in px for r, g, b, a in row)
    bgra = b''.join(bytes((b, g, r, a)) for row in px for r, g, b, a in row)
    c16 = b''.join(struct.pack('<H', 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)) for row in px for r, g, b, a in row)
    grey = bytes(g for row in px for r, g, b, a in row)
    # Run-length: a run of 3 equal pixels, then a raw packet of the rest.
    rle = bytes((0x82, 10, 20, 30)) + bytes((8,)) + bgr[9:9 + 9 * 3]
    cmap = bytes((0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255))
    indices = bytes((x + y) % 4 for y in range(3) for x in range(4))
    return {
        '24': tga(4, 3, 2, 24, bgr),
        '32': tga(4, 3, 2, 32, bgra, descriptor=0x28),  # top-left origin, 8 alpha bits
        '16': tga(4, 3, 2, 16, c16, descriptor=0x01),
        'grey': tga(4, 3, 3, 8, grey),
        'rle': tga(4, 3, 10, 24, rle),
        'cmap': tga(4, 3, 1, 8, indices, cmap=cmap),
    }


# ---- DDS

def dds(w, h, pf, data, mips=1, caps2=0, linear=0):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | (0x20000 if mips > 1 else 0) | (0x80000 if linear else 0x8)
    caps = 0x1000 | (0x400008 if mips > 1 else 0) | (0x8 if caps2 else 0)
    header = struct.pack('<IIIIIII', 124, flags, h, w, linear, 0, mips) + b'\0' * 44 + pf + \
        struct.pack('<IIIII', caps, caps2, 0, 0, 0)
    return b'DDS ' + header + data


def pf_rgb(bits, r, g, b, a, flags=0x40):
    return struct.pack('<II4sIIIII', 32, flags | (0x1 if a else 0), b'\0\0\0\0', bits, r, g, b, a)


def pf_fourcc(code):
    return struct.pack('<II4sIIIII', 32, 0x4, code, 0, 0, 0, 0, 0)


def dds_seeds():
    px = gradient(4, 4)
    argb = b''.join(struct.pack('<I', (a << 24) | (r << 16) | (g << 8) | b) for row in px for r, g, b, a in row)
    abgr = b''.join(struct.pack('<I', (a << 24) | (b << 16) | (g << 8) | r) for row in px for r, g, b, a in row)
    c565 = b''.join(struct.pack('<H', ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)) for row in px for r, g, b, a in row)
    lum = bytes(g for row in px for r, g, b, a in row)
    dxt1 = struct.pack('<HHI', 0xF800, 0x001F, 0x1B1B1B1B)
    dxt1_3 = struct.pack('<HHI', 0x001F, 0xF800, 0xE4E4E4E4)  # colour0 <= colour1: the 3-colour mode
    alpha5 = bytes((255, 0)) + bytes((0x49, 0x92, 0x24, 0x49, 0x92, 0x24))
    dxt3 = struct.pack('<Q', 0xFEDCBA9876543210) + dxt1
    return {
        'argb': dds(4, 4, pf_rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), argb, linear=64),
        'abgr': dds(4, 4, pf_rgb(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), abgr),
        '565': dds(4, 4, pf_rgb(16, 0xF800, 0x07E0, 0x001F, 0), c565),
        'l8': dds(4, 4, pf_rgb(8, 0xFF, 0, 0, 0, flags=0x20000), lum),
        'dxt1': dds(8, 8, pf_fourcc(b'DXT1'), dxt1 * 4 + dxt1_3 + dxt1, mips=3),
        'dxt3': dds(4, 4, pf_fourcc(b'DXT3'), dxt3),
        'dxt5': dds(8, 4, pf_fourcc(b'DXT5'), (alpha5 + dxt1) * 2),
        'cube': dds(4, 4, pf_rgb(16, 0xF800, 0x07E0, 0x001F, 0), c565 * 6, caps2=0xFE00),
    }


# ---- PNG

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(w, h, depth, color, rows, extra=b'', interlace=0, filters=(0, 1, 2, 3, 4)):
    """rows: lists of samples per pixel row (already packed to `depth` bits by pack())."""
    def filtered(raw_rows, bpp):
        out = bytearray()
        prev = bytes(len(raw_rows[0])) if raw_rows else b''
        for i, row in enumerate(raw_rows):
            f = filters[i % len(filters)]
            line = bytearray(row)
            for x in range(len(row)):
                left = row[x - bpp] if x >= bpp else 0
                up = prev[x]
                ul = prev[x - bpp] if x >= bpp else 0
                if f == 1:
                    line[x] = (row[x] - left) & 0xFF
                elif f == 2:
                    line[x] = (row[x] - up) & 0xFF
                elif f == 3:
                    line[x] = (row[x] - (left + up) // 2) & 0xFF
                elif f == 4:
                    p = left + up - ul
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                    pred = left if pa <= pb and pa <= pc else up if pb <= pc else ul
                    line[x] = (row[x] - pred) & 0xFF
            out.append(f)
            out += line
            prev = row
        return bytes(out)

    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    bpp = max(1, channels * depth // 8)
    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        data = b''
        for x0, y0, dx, dy in passes:
            sub = [pack([row[x] for x in range(x0, w, dx)], depth, channels) for row in rows[y0::dy]]
            sub = [r for r in sub if r]
            if sub and any(len(r) for r in sub):
                data += filtered(sub, bpp)
    else:
        data = filtered([pack(row, depth, channels) for row in rows], bpp)
    ihdr = struct.pack('>IIBBBBB', w, h, depth, color, 0, 0, interlace)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(data, 9)) + chunk(b'IEND', b'')


def pack(pixels, depth, channels):
    samples = [s for p in pixels for s in (p if isinstance(p, tuple) else (p,))]
    if not samples:
        return b''
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    out, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def png_seeds():
    px = gradient(5, 4)
    rgb = [[(r, g, b) for r, g, b, a in row] for row in px]
    rgba = [[(r, g, b, a) for r, g, b, a in row] for row in px]
    grey2 = [[((x + y) % 4) for x in range(5)] for y in range(4)]
    pal = [[((x * 2 + y) % 3) for x in range(5)] for y in range(4)]
    ga16 = [[(g * 257, a * 257) for r, g, b, a in row] for row in px]
    rgb16 = [[(r * 257, g * 257, b * 257) for r, g, b, a in row] for row in px]
    big = gradient(9, 9)
    return {
        'rgb': png(5, 4, 8, 2, rgb),
        'rgba': png(5, 4, 8, 6, rgba),
        'grey2': png(5, 4, 2, 0, grey2),
        'pal': png(5, 4, 8, 3, pal, extra=chunk(b'PLTE', bytes((255, 0, 0, 0, 255, 0, 0, 0, 255))) +
                   chunk(b'tRNS', bytes((255, 128)))),
        'ga16': png(5, 4, 16, 4, ga16),
        'rgb16trns': png(5, 4, 16, 2, rgb16, extra=chunk(b'tRNS', struct.pack('>HHH', 0, 0, 0)) +
                         chunk(b'gAMA', struct.pack('>I', 45455))),
        'adam7': png(9, 9, 8, 6, [[(r, g, b, a) for r, g, b, a in row] for row in big], interlace=1),
    }


# ---- JPEG (baseline, Huffman tables of fixed code lengths: every symbol the coder may emit)

ZIGZAG = sorted(((x, y) for y in range(8) for x in range(8)),
                key=lambda p: (p[0] + p[1], p[1] if (p[0] + p[1]) % 2 == 0 else p[0]))
DC_SYMBOLS = list(range(12))
AC_SYMBOLS = [0x00, 0xF0] + [(r << 4) | s for r in range(16) for s in range(1, 11)]


def codes(lengths_symbols):
    """Canonical codes for (length, symbol) in order."""
    table, code, last = {}, 0, 0
    for length, sym in lengths_symbols:
        code <<= (length - last)
        last = length
        table[sym] = (code, length)
        code += 1
    return table


DC_TABLE = codes([(4, s) for s in DC_SYMBOLS])
AC_TABLE = codes([(8, s) for s in AC_SYMBOLS])


def dht(cls, ident, length, symbols):
    bits = [0] * 16
    bits[length - 1] = len(symbols)
    body = bytes([(cls << 4) | ident]) + bytes(bits) + bytes(symbols)
    return b'\xFF\xC4' + struct.pack('>H', len(body) + 2) + body


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        while self.n:
            self.put(1, 1)


def fdct(block):
    out = [[0.0] * 8 for _ in range(8)]
    for v in range(8):
        for u in range(8):
            cu = 1 / math.sqrt(2) if u == 0 else 1
            cv = 1 / math.sqrt(2) if v == 0 else 1
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += block[y][x] * math.cos((2 * x + 1) * u * math.pi / 16) * math.cos((2 * y + 1) * v * math.pi / 16)
            out[v][u] = 0.25 * cu * cv * s
    return out


def category(v):
    v = abs(v)
    return v.bit_length()


def encode_block(w, block, q, prev_dc):
    coeffs = fdct([[p - 128 for p in row] for row in block])
    zz = [int(round(coeffs[y][x] / q)) for x, y in ZIGZAG]
    diff = zz[0] - prev_dc
    s = category(diff)
    w.put(*DC_TABLE[s])
    if s:
        w.put(diff if diff >= 0 else diff + (1 << s) - 1, s)
    run = 0
    last = max([i for i in range(1, 64) if zz[i]] or [0])
    for i in range(1, last + 1):
        if zz[i] == 0:
            run += 1
            continue
        while run > 15:
            w.put(*AC_TABLE[0xF0])
            run -= 16
        s = min(category(zz[i]), 10)
        value = max(min(zz[i], 1023), -1023)
        w.put(*AC_TABLE[(run << 4) | s])
        w.put(value if value >= 0 else value + (1 << s) - 1, s)
        run = 0
    if last < 63:
        w.put(*AC_TABLE[0x00])
    return zz[0]


def jpeg(w, h, planes, sampling, q=4, restart=0):
    """planes: per component a function (x, y) -> sample at the component's own resolution."""
    hmax = max(s[0] for s in sampling)
    vmax = max(s[1] for s in sampling)
    mcu_w, mcu_h = 8 * hmax, 8 * vmax
    mcus_x, mcus_y = (w + mcu_w - 1) // mcu_w, (h + mcu_h - 1) // mcu_h
    n = len(planes)
    out = b'\xFF\xD8'
    out += b'\xFF\xDB' + struct.pack('>H', 67) + bytes([0]) + bytes([q] * 64)
    sof = struct.pack('>BHHB', 8, h, w, n) + b''.join(bytes((i + 1, (sampling[i][0] << 4) | sampling[i][1], 0)) for i in range(n))
    out += b'\xFF\xC0' + struct.pack('>H', len(sof) + 2) + sof
    out += dht(0, 0, 4, DC_SYMBOLS) + dht(1, 0, 8, AC_SYMBOLS)
    if restart:
        out += b'\xFF\xDD' + struct.pack('>HH', 4, restart)
    sos = bytes([n]) + b''.join(bytes((i + 1, 0x00)) for i in range(n)) + bytes((0, 63, 0))
    out += b'\xFF\xDA' + struct.pack('>H', len(sos) + 2) + sos
    bw = BitWriter()
    prev = [0] * n
    count = 0
    for my in range(mcus_y):
        for mx in range(mcus_x):
            if restart and count and count % restart == 0:
                bw.flush()
                bw.out += bytes((0xFF, 0xD0 + ((count // restart - 1) % 8)))
                prev = [0] * n
            for c in range(n):
                hs, vs = sampling[c]
                cw, ch = (w * hs + hmax - 1) // hmax, (h * vs + vmax - 1) // vmax
                for by in range(vs):
                    for bx in range(hs):
                        x0 = (mx * hs + bx) * 8
                        y0 = (my * vs + by) * 8
                        block = [[planes[c](min(x0 + x, cw - 1), min(y0 + y, ch - 1)) for x in range(8)] for y in range(8)]
                        prev[c] = encode_block(bw, block, q, prev[c])
            count += 1
    bw.flush()
    return out + bytes(bw.out) + b'\xFF\xD9'


def jpeg_seeds():
    luma = lambda x, y: (x * 13 + y * 7) & 0xFF
    cb = lambda x, y: 128 + ((x - y) * 5) % 64
    cr = lambda x, y: 100 + (x * y) % 80
    return {
        'grey': jpeg(12, 10, [luma], [(1, 1)]),
        'ycc420': jpeg(20, 18, [luma, cb, cr], [(2, 2), (1, 1), (1, 1)]),
        'ycc444rst': jpeg(24, 8, [luma, cb, cr], [(1, 1), (1, 1), (1, 1)], restart=1),
        'ycc422': jpeg(16, 8, [luma, cb, cr], [(2, 1), (1, 1), (1, 1)], q=1),
    }


# ---- primitive calls: an operation byte and four big-endian words each

def op(code, slot, a=0, b=0, c=0, d=0, raw=False):
    return bytes([(0x80 if raw else 0) | (code << 3) | slot]) + struct.pack('>IIII', a, b, c, d)


def primitive_seeds():
    create, destroy, draw_ex, draw, update_vb, update_ib, lock, nonbuffered, open_q, close_q, batch, lose = range(1, 13)
    create = 0
    indexed = 0x40
    return {
        'draw': op(create, 0, 1, 3, 0, 0) + op(draw, 0) + op(draw_ex, 0, 0, 3, 0, 0),
        'indexed': op(create, 1, 1, 4, 0, indexed | (6 << 8)) + op(draw_ex, 1, 0, 4, 0, 6) + op(update_ib, 1, 0, 6) +
                   op(update_vb, 1, 0, 4),
        'wrap': op(create, 2, 1, 3, 0, indexed | (3 << 8)) + op(nonbuffered, 0, 1) +
                op(draw_ex, 2, 0xFFFFFFFF, 3, 0xFFFFFFF0, 0x13) + op(update_ib, 2, 0x80000000, 0x80000003),
        'stale': op(create, 3, 2, 8, 0, 0) + op(destroy, 3) + op(draw, 3) + op(destroy, 3),
        'queue': op(open_q, 0, 1) + op(create, 4, 1, 100, 0, 0) + op(create, 5, 3, 10, 0, 0) + op(close_q, 0, 1) +
                 op(batch, 0) + op(lose, 0),
        'raw': op(create, 6, 5, 0, 0x80000000, 0x08, raw=True) + op(create, 7, 0, 0, 0x80000010, 0x08, raw=True) +
               op(create, 6, 5, 0, 64, 0x08) + op(draw_ex, 6, 0, 2, 0, 0, ) + op(lock, 6, 0, 64, 0, 0),
        'fvf': op(create, 0, 0xFFFFFFFF, 3, 0, 0, raw=True) + op(create, 1, 0x40, 3, 0, 0, raw=True),
    }


# ---- the variables file: a type byte, the name, a zero byte, the value

def variable_seeds():
    return {
        'string': b'\x01s_text\0a value with spaces; and a semicolon',
        'int': b'\x02s_int\0-123',
        'float5': b'\x08Name With Space\0' + b'1.5 2 3 4 5',
        'color': b'\x04colour\0' + b'255 0 0',
        'injection': b'\x01quote\0x"; reg pwned int "1"; Print "INJECTED',
        'comment': b'\x01url\0http://host/*x*/',
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for folder, seeds in ((('d3dx', 'seeds', 'bmp'), bmp_seeds()), (('d3dx', 'seeds', 'tga'), tga_seeds()),
                          (('d3dx', 'seeds', 'dds'), dds_seeds()), (('d3dx', 'seeds', 'png'), png_seeds()),
                          (('d3dx', 'seeds', 'jpeg'), jpeg_seeds()), (('render', 'seeds'), primitive_seeds()),
                          (('console', 'seeds', 'vars'), variable_seeds())):
        path = os.path.join(here, *folder)
        os.makedirs(path, exist_ok=True)
        for old in os.listdir(path):
            os.remove(os.path.join(path, old))
        for name, data in seeds.items():
            with open(os.path.join(path, name), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
