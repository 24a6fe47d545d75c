#!/usr/bin/env python3
"""Check the relative links of README.md and docs/*.md: every file a link names exists, and
every #anchor is a heading of the file it points into (as GitHub makes anchors of headings).

usage: docs/check-links.py [FILE.md ...]    (default: README.md and docs/*.md)
Exit status 1 when a link is broken, with one line per broken link."""

import glob
import os
import re
import sys
import unicodedata

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose_lines(path):
    """The lines of a markdown file outside fenced code blocks, with their numbers."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield number, line


def slug(heading):
    """GitHub's anchor for a heading: lower case, punctuation dropped, blanks to hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip()).lower()
    kept = []
    for c in text:
        if c in " -_" or unicodedata.category(c)[0] in "LN":
            kept.append("-" if c == " " else c)
    return "".join(kept)


def anchors(path):
    found, seen = set(), {}
    for _, line in prose_lines(path):
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def check(path, counted):
    broken = []
    for number, line in prose_lines(path):
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            counted.append(target)
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # http:, https:, mailto:
            file_part, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not os.path.exists(where):
                broken.append(f"{path}:{number}: {target}: no such file")
            elif anchor and (not where.endswith(".md") or anchor not in anchors(where)):
                broken.append(f"{path}:{number}: {target}: no heading #{anchor}")
    return broken


def main():
    files = sys.argv[1:] or [os.path.join(TOP, "README.md")] + sorted(
        glob.glob(os.path.join(TOP, "docs", "*.md")))
    counted = []
    broken = [b for f in files for b in check(f, counted)]
    for b in broken:
        print(os.path.relpath(b, TOP) if b.startswith(TOP) else b)
    if not broken:
        print(f"{len(files)} files, {len(counted)} links: every relative link and anchor resolves")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
