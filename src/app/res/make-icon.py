#!/usr/bin/env python3
"""Draws the program's icon, a clock face, as one 32 x 32 picture in 16
colours, and writes it as an .ico file (default: zelvane.ico beside this
script). Run it again after a change and commit both files."""

import math
import struct
import sys
from pathlib import Path

SIZE = 32
# The 16 colours of the Windows standard palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, RED, WHITE = 0, 4, 8, 9, 15
TRANSPARENT = None


def draw():
    """Returns 32 rows (top first) of palette indices or TRANSPARENT."""
    centre = (SIZE - 1) / 2
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            r = math.hypot(x - centre, y - centre)
            if r <= 15.5:
                pixels[y][x] = NAVY if r > 13.5 else WHITE

    def dot(x, y, colour):
        xi, yi = round(x), round(y)
        if 0 <= xi < SIZE and 0 <= yi < SIZE:
            pixels[yi][xi] = colour

    def line(angle_deg, inner, outer, colour, width=0.0):
        a = math.radians(angle_deg)
        steps = int((outer - inner) * 4) + 1
        for i in range(steps + 1):
            d = inner + (outer - inner) * i / steps
            x = centre + d * math.sin(a)
            y = centre - d * math.cos(a)
            dot(x, y, colour)
            if width:
                dot(x + width * math.cos(a), y + width * math.sin(a), colour)

    for hour in range(12):  # hour marks, longer at 12, 3, 6 and 9
        line(hour * 30, 10.5 if hour % 3 else 9.0, 12.5, GREY if hour % 3 else BLACK)
    line(300, 0, 7.0, BLACK, 0.7)   # hour hand at ten o'clock
    line(60, 0, 11.0, BLACK, 0.7)   # minute hand at ten past
    line(180, 0, 11.5, RED)         # second hand
    dot(centre, centre, RED)
    return pixels


def ico(pixels):
    stride = SIZE // 2  # 4 bits a pixel; 16 bytes a row is already 4-aligned
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # DIBs are stored bottom-up
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += bits.to_bytes(4, "big")
    assert len(xor) == stride * SIZE
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("zelvane.ico")
    out.write_bytes(ico(draw()))


if __name__ == "__main__":
    main()
