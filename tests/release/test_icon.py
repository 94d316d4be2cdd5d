"""The program's icon: the committed file is what the committed script
draws, and an independent decoder (ImageMagick) finds the five sizes in it,
each with a transparent outside and an opaque face. The sizes Windows XP
reads are bitmaps, the 256 pixel one a PNG (read by Vista and later) that
Python's zlib and CRC unpack to whole rows of RGBA pixels."""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RES = os.path.join(SOURCE_DIR, "src", "app", "res")
ICON = os.path.join(RES, "zelvane.ico")


def magick(*args):
    return subprocess.run(["/usr/bin/convert"] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          check=True).stdout.decode()


class IconTest(unittest.TestCase):
    def test_committed_icon_is_what_the_script_draws(self):
        with tempfile.TemporaryDirectory() as tmp:
            drawn = os.path.join(tmp, "zelvane.ico")
            subprocess.run(["python3", os.path.join(RES, "make-icon.py"), drawn], check=True,
                           timeout=120)
            with open(drawn, "rb") as a, open(ICON, "rb") as b:
                self.assertEqual(a.read(), b.read(), "run make-icon.py and commit zelvane.ico")

    def test_five_sizes_with_alpha(self):
        frames = magick(ICON, "-format", "%w %h %[channels]\n", "info:").split("\n")
        sizes = [tuple(map(int, f.split()[:2])) for f in frames if f]
        self.assertEqual(sizes, [(16, 16), (24, 24), (32, 32), (48, 48), (256, 256)])
        for index, (size, _) in enumerate(sizes):
            with self.subTest(size=size):
                c = size // 2
                corner, centre = magick("%s[%d]" % (ICON, index), "-format",
                                        "%%[fx:p{0,0}.a] %%[fx:p{%d,%d}.a]" % (c - 2, c - 2),
                                        "info:").split()
                self.assertEqual(float(corner), 0.0)
                self.assertEqual(float(centre), 1.0)


    def frames(self):
        """(width, data) of each image, from the icon's own directory."""
        with open(ICON, "rb") as f:
            data = f.read()
        reserved, kind, count = struct.unpack_from("<HHH", data)
        self.assertEqual((reserved, kind), (0, 1))
        for i in range(count):
            width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            self.assertLessEqual(offset + size, len(data))
            yield width or 256, data[offset:offset + size]

    def test_xp_sizes_are_bitmaps_and_the_largest_a_png(self):
        for width, image in self.frames():
            with self.subTest(width=width):
                if width < 256:
                    # BITMAPINFOHEADER: 40 bytes, twice the height (image and
                    # mask), 32 bits a pixel.
                    size, w, h, _, bits = struct.unpack_from("<IiiHH", image)
                    self.assertEqual((size, w, h, bits), (40, width, 2 * width, 32))
                    continue
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                pos, idat, header = 8, b"", None
                while pos < len(image):
                    length, name = struct.unpack_from(">I4s", image, pos)
                    body = image[pos + 8:pos + 8 + length]
                    (crc,) = struct.unpack_from(">I", image, pos + 8 + length)
                    self.assertEqual(zlib.crc32(name + body), crc, name)
                    if name == b"IHDR":
                        header = struct.unpack(">IIBBBBB", body)
                    elif name == b"IDAT":
                        idat += body
                    pos += 12 + length
                # 8 bits a channel, RGBA, not interlaced.
                self.assertEqual(header, (256, 256, 8, 6, 0, 0, 0))
                self.assertEqual(len(zlib.decompress(idat)), 256 * (1 + 256 * 4))


if __name__ == "__main__":
    unittest.main()
