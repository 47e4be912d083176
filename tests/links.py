#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every relative link in the project's Markdown files resolves:
the file or folder it names exists, and a #fragment names a heading there.

    links.py TOP

Links to other sites are left alone; so is text in code, where brackets and
parentheses are the program's, not links.  Exit status: 0 all resolve, 1 not.
"""

import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$", re.MULTILINE)
FENCE = re.compile(r"^ {0,3}(```|~~~).*?^ {0,3}\1[^\n]*$", re.MULTILINE | re.DOTALL)
CODE = re.compile(r"(`+).+?\1", re.DOTALL)
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$", re.MULTILINE)


def prose(text):
    """The text without its code blocks and code spans."""
    return CODE.sub("", FENCE.sub("", text))


def anchors(text):
    """The fragments that name the headings of a Markdown text, as GitHub
    makes them: lower case, punctuation dropped, blanks turned into hyphens,
    and -1, -2, ... after a repeated one."""
    seen, found = {}, set()
    for title in HEADING.findall(FENCE.sub("", text)):
        title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", title).replace("`", "")
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(f"{slug}-{count}" if count else slug)
    return found


def markdown_files(top):
    """The Markdown files of the tree, but for those in builds."""
    found = []
    for folder, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if d not in (".git", "build")]
        found += [os.path.relpath(os.path.join(folder, n), top) for n in names
                  if n.endswith(".md")]
    return sorted(found)


def main(top):
    broken, count = [], 0
    for name in markdown_files(top):
        path = os.path.join(top, name)
        with open(path, encoding="utf-8") as text:
            body = prose(text.read())
        for target in LINK.findall(body) + REFERENCE.findall(body):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue  # another site, or mail
            count += 1
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not os.path.exists(linked):
                broken.append(f"{name}: {target}: no such file")
            elif fragment and linked.endswith(".md"):
                with open(linked, encoding="utf-8") as text:
                    if fragment not in anchors(text.read()):
                        broken.append(f"{name}: {target}: no such heading")
    for line in broken:
        print(line)
    print(f"{count} relative links, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    sys.exit(main(sys.argv[1]))
