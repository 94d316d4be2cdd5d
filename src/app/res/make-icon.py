#!/usr/bin/env python3
"""Draws the program's icon, a clock face at ten past ten, in the sizes
Windows asks for (16, 24, 32 and 48 pixels as 32-bit images with alpha, 256
as PNG), and writes them as one .ico file (default: zelvane.ico beside this
script). Every shape is drawn with its exact edge coverage, so small sizes
stay smooth; strokes are never thinner than one pixel. The output is the same
bytes on every run. Run it again after a change and commit both files."""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 256)
PNG_FROM = 256  # sizes from this one on are stored as PNG (Windows Vista on)

RIM = (24, 50, 110)
FACE = (255, 255, 255)
MAJOR = (20, 20, 20)
MINOR = (120, 120, 120)
HANDS = (20, 20, 20)
SECOND = (210, 30, 30)


def shapes(size):
    """The drawing for one size, back to front: (kind, colour, geometry) in
    pixels, the centre at (c, c)."""
    c = size / 2
    s = size
    px = 1.0

    def width(fraction):
        return max(fraction * s, px)

    out = [("disc", RIM, (c, c, 0.48 * s)), ("disc", FACE, (c, c, 0.40 * s))]
    for hour in range(12):
        major = hour % 3 == 0
        if not major and size < 24:
            continue  # too small for twelve marks: the four main ones only
        a = math.radians(hour * 30)
        inner = (0.27 if major else 0.31) * s
        outer = 0.36 * s
        out.append(("line", MAJOR if major else MINOR,
                    (c + inner * math.sin(a), c - inner * math.cos(a),
                     c + outer * math.sin(a), c - outer * math.cos(a),
                     width(0.055 if major else 0.03))))

    def hand(angle, length, w, colour, tail=0.0):
        a = math.radians(angle)
        out.append(("line", colour, (c - tail * s * math.sin(a), c + tail * s * math.cos(a),
                                     c + length * s * math.sin(a), c - length * s * math.cos(a),
                                     width(w))))

    hand(300, 0.20, 0.07 if size >= 32 else 0.09, HANDS)  # hour hand at ten
    hand(60, 0.31, 0.05 if size >= 32 else 0.07, HANDS)   # minute hand at ten past
    if size >= 32:  # below that it would cover the other hands
        hand(180, 0.33, 0.022, SECOND, 0.08)  # second hand
    out.append(("disc", SECOND if size >= 32 else HANDS, (c, c, max(0.045 * s, 0.8))))
    return out


def coverage(kind, geometry, x, y):
    """How much of the pixel centred at (x, y) the shape covers, 0 to 1."""
    if kind == "disc":
        cx, cy, r = geometry
        d = math.hypot(x - cx, y - cy)
        return min(1.0, max(0.0, r - d + 0.5))
    x0, y0, x1, y1, w = geometry
    dx, dy = x1 - x0, y1 - y0
    t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    d = math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))
    return min(1.0, max(0.0, w / 2 - d + 0.5))


def render(size):
    """Rows top first of (r, g, b, a) bytes, straight (not premultiplied)."""
    drawing = shapes(size)
    rows = []
    for py in range(size):
        row = []
        for px_ in range(size):
            x, y = px_ + 0.5, py + 0.5
            r = g = b = a = 0.0  # premultiplied while composing
            for kind, colour, geometry in drawing:
                k = coverage(kind, geometry, x, y)
                if k <= 0:
                    continue
                r = colour[0] / 255 * k + r * (1 - k)
                g = colour[1] / 255 * k + g * (1 - k)
                b = colour[2] / 255 * k + b * (1 - k)
                a = k + a * (1 - k)
            if a > 0:
                row.append((round(r / a * 255), round(g / a * 255), round(b / a * 255),
                            round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size, rows):
    """A 32-bit DIB with its AND mask, as an icon image."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):  # DIBs are stored bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
        bits = 0
        for r, g, b, a in row:
            bits = bits << 1 | (1 if a == 0 else 0)
        bits <<= mask_stride * 8 - size
        mask += bits.to_bytes(mask_stride, "big")
    return header + bytes(xor) + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= PNG_FROM else dib(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data),
                               offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("zelvane.ico")
    out.write_bytes(ico())


if __name__ == "__main__":
    main()
