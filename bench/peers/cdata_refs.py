#!/usr/bin/env python3
"""Rewrites CDATA contents as character references and back, the way a user
would write it with the standard library. A peer for timing, not part of
Zorvane: it is only as careful as such a script usually is.

    cdata_refs.py encode|decode PATH...   rewrite the files in place
    cdata_refs.py encode|decode -         read stdin, write stdout
"""

import html
import re
import sys

SECTION = re.compile(r"CDATA\[(.+?)\]")


def encode_content(match):
    text = match.group(1)
    text = (
        text.replace("&", "&amp;")
        .replace('"', "&quot;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
    )
    text = text.encode("ascii", "xmlcharrefreplace").decode("ascii")
    return "CDATA[" + text + "]"


def decode_content(match):
    return "CDATA[" + html.unescape(match.group(1)) + "]"


def rewrite(text, command):
    convert = encode_content if command == "encode" else decode_content
    return SECTION.sub(convert, text)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("encode", "decode"):
        sys.stderr.write(__doc__)
        return 2
    command = argv[1]
    if argv[2:] == ["-"]:
        data = sys.stdin.buffer.read().decode("utf-8-sig")
        data = data.replace("\r\n", "\n").replace("\r", "\n")
        out = rewrite(data, command)
        sys.stdout.buffer.write(b"\xef\xbb\xbf" + out.replace("\n", "\r\n").encode("utf-8"))
        return 0
    for path in argv[2:]:
        with open(path, encoding="utf-8-sig") as f:
            data = f.read()
        with open(path, "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write(rewrite(data, command))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
