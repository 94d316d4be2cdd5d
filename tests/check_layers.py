"""No include runs upward: each folder of src/ includes only the folders
below it, as the shape in docs/architecture.md draws them, and the time
server's sources only the facts. The lower floors do not link the window
layer either. A new include across folders fails here until its arrow is
drawn in both places.

Usage: check_layers.py SOURCE_DIR
"""

import os
import re
import sys

# Each folder with the folders it may include; facts/ are plain headers that
# every side may include.
BELOW = {
    "facts": set(),
    "rtl": {"facts"},
    "net": {"facts", "rtl"},
    "sync": {"facts", "rtl", "net"},
    "settings": {"facts", "rtl"},
    "ui": {"facts", "rtl"},
    "unattended": {"facts", "rtl", "net", "sync", "settings"},
    "app": {"facts", "rtl", "net", "sync", "settings", "ui", "unattended"},
}
# The time server is a program of its own: it shares facts with the client
# and nothing else.
TIMESERVER = {"facts"}
# Libraries of the window layer and the window, which only app/ may link.
WINDOW_LIBRARIES = ("zelvane_ui", "zelvane_form")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/', re.MULTILINE)


def sources(folder):
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(root, name)


def upward_includes(folder, allowed, own):
    for path in sources(folder):
        with open(path, encoding="utf-8") as f:
            for included in INCLUDE.findall(f.read()):
                if included != own and included not in allowed:
                    yield "%s includes %s/" % (path, included)


def window_links(src):
    for layer in ("net", "sync", "settings", "unattended"):
        path = os.path.join(src, layer, "CMakeLists.txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for library in WINDOW_LIBRARIES:
            if re.search(r"\b%s\b" % library, text):
                yield "%s links %s" % (path, library)


def main():
    root = sys.argv[1]
    src = os.path.join(root, "src")
    found = sorted(set(os.listdir(src)) - {"CMakeLists.txt"})
    faults = ["src/%s/ has no place in the layers" % name for name in found if name not in BELOW]
    for layer, allowed in BELOW.items():
        faults += upward_includes(os.path.join(src, layer), allowed, layer)
    faults += upward_includes(os.path.join(root, "timeserver", "src"), TIMESERVER, None)
    faults += window_links(src)
    for fault in faults:
        print(fault)
    print("%d upward dependencies" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
