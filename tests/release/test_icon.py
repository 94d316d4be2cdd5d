"""The program's icon: the committed file is what the committed script
draws, and an independent decoder (ImageMagick) finds the five sizes in it,
each with a transparent outside and an opaque face."""

import os
import subprocess
import tempfile
import unittest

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


if __name__ == "__main__":
    unittest.main()
