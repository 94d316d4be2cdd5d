#!/usr/bin/env python3
"""Writes the manual page zelvane-timeserver(1) from timeserver/README.md,
whose sections from NAME up to (not including) BUILDING AND TESTING are the
manual. Handles the Markdown that file uses: "##" sections, paragraphs,
fenced code (also indented inside a list item), "- " lists one level deep,
"`term`" followed by ": definition" lines, and `code` spans.

    readme-to-man.py README.md VERSION OUTPUT
"""

import re
import sys

LAST_SECTION = "BUILDING AND TESTING"


def escape(text):
    text = text.replace("\\", "\\e")
    return text


def inline(text):
    """Markdown inline text to roff: `code` in bold, minus signs kept."""
    out = []
    for i, part in enumerate(re.split(r"`([^`]*)`", text)):
        part = escape(part)
        if i % 2:
            out.append("\\fB" + part.replace("-", "\\-") + "\\fR")
        else:
            out.append(re.sub(r"(?<![\w])-(?=-|\w)", "\\-", part))
    line = "".join(out)
    return "\\&" + line if line[:1] in (".", "'") else line


def code_line(text):
    line = escape(text).replace("-", "\\-")
    return "\\&" + line if line[:1] in (".", "'") else line


def convert(markdown, version):
    lines = markdown.split("\n")
    out = ['.TH ZELVANE\\-TIMESERVER 1 "" "zelvane\\-timeserver %s" "User Commands"' % version]
    section = None
    i = 0
    paragraph = []
    in_list = False

    def flush():
        nonlocal paragraph
        if paragraph:
            out.append(inline(" ".join(p.strip() for p in paragraph)))
            paragraph = []

    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if line.startswith("## "):
            flush()
            section = line[3:].strip()
            if section == LAST_SECTION:
                break
            out.append(".SH " + section)
            in_list = False
            i += 1
            continue
        if section is None:
            i += 1
            continue
        if stripped.startswith("```"):
            flush()
            indent = len(line) - len(line.lstrip())
            out.append(".IP \"\" 2" if in_list else ".PP")
            out.append(".nf")
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                out.append(code_line(lines[i][indent:]))
                i += 1
            out.append(".fi")
            i += 1
            continue
        if not stripped:
            flush()
            i += 1
            continue
        if section == "NAME":
            out.append(inline(stripped).replace(" - ", " \\- "))
            i += 1
            continue
        if re.match(r"^`[^`]+`(, `[^`]+`)*$", stripped) and i + 1 < len(lines) and \
                lines[i + 1].startswith(": "):
            flush()
            out.append(".TP")
            out.append(inline(stripped))
            paragraph = [lines[i + 1][2:]]
            i += 2
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                paragraph.append(lines[i])
                i += 1
            flush()
            continue
        bullet = re.match(r"^(\s*)- (.*)$", line)
        if bullet:
            flush()
            depth = len(bullet.group(1)) // 2
            if depth and not in_list == "nested":
                out.append(".RS")
                in_list = "nested"
            elif not depth and in_list == "nested":
                out.append(".RE")
                in_list = True
            elif not depth:
                in_list = True
            out.append(".IP \\(bu 2")
            paragraph = [bullet.group(2)]
            i += 1
            while i < len(lines) and lines[i].strip() and not re.match(r"^\s*- ", lines[i]) \
                    and not lines[i].strip().startswith("```"):
                paragraph.append(lines[i])
                i += 1
            flush()
            continue
        if line.startswith("  ") and in_list and not paragraph:
            # More of the list item, after its code block.
            out.append(".IP \"\" 2")
        elif not line.startswith(" "):
            if in_list == "nested":
                out.append(".RE")
            if in_list:
                out.append(".PP")
            elif not paragraph:
                out.append(".PP")
            in_list = False
        paragraph.append(line)
        i += 1
    flush()
    if in_list == "nested":
        out.append(".RE")
    return "\n".join(out) + "\n"


def main():
    source, version, target = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        page = convert(f.read(), version)
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
