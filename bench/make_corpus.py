#!/usr/bin/env python3
"""Writes the benchmark corpora, deterministically from a fixed seed.

    make_corpus.py --build build-release [--quick] [--out DIR]

Under DIR (default BUILD/bench-corpus):
  lang-16.xml.php, lang-64.xml.php  language files, one
                                    <string name="..."><![CDATA[...]]></string>
                                    a line, 16 and 64 MiB
  lang-12.xml.php                   the first 12 MiB of lang-16 (whole lines):
                                    the ordinary text the adversarial lines are
                                    compared with
  line-32.xml.php                   one 32 MiB content on one line
  adv-open.xml.php                  one 12 MiB line of "CDATA[" with no "]"
  adv-openx.xml.php                 one 12 MiB line of "CDATA[x", then one "]"
  files/                            2,000 language files of about 4 KiB
  *.enc.xml.php, files-enc/         the encoded forms, for the decode runs
                                    (lang-12.enc is the first 12 MiB of
                                    lang-16.enc)

--quick writes the same files a sixteenth of the size (lang-64.xml.php is
4 MiB) and 200 small files, into BUILD/bench-corpus-quick: for trying the
benchmark's machinery, not for its numbers.

The language files are written as Zorvane writes them (byte-order mark, CR LF)
so that encode and decode change only contents; the 2,000 small files have LF
line ends and no byte-order mark, as files from elsewhere often do. The encoded
forms are made with the built zorvane-cli when there is one, otherwise with
the Python peer (whose decimal references decode the same).
"""

import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys

MIB = 1 << 20
SEED = 20261215
HERE = os.path.dirname(os.path.abspath(__file__))


def char_range(first, last):
    return [chr(c) for c in range(first, last + 1)]


class Contents:
    """Slices of three pools of random text: about 60 % Japanese, the rest
    ASCII, or ASCII mixed with emoji, accented letters and the four specials.
    No "]" and no line end, so each content is one whole section."""

    def __init__(self, rng):
        hiragana = char_range(0x3041, 0x3093)
        katakana = char_range(0x30A1, 0x30F6)
        kanji = [chr(0x4E00 + rng.randrange(0x5000)) for _ in range(3000)]
        letters = char_range(ord("a"), ord("z")) + char_range(ord("A"), ord("Z"))
        digits = char_range(ord("0"), ord("9"))
        japanese = (hiragana * 6) + (katakana * 2) + (kanji * 1) + list("、。「」ー ") + letters[:5]
        ascii_text = letters * 3 + digits + list("      .,!?:;-'()/")
        mixed = (
            letters * 6
            + list("      ")
            + char_range(0xC0, 0xFF)
            + char_range(0x1F600, 0x1F64F)[:20]
            + list("\"&<>")
            + ["&amp;", "\u00e9", "\u00fc"]
        )
        self.rng = rng
        self.pools = [
            "".join(rng.choices(japanese, k=1 << 20)),
            "".join(rng.choices(ascii_text, k=1 << 19)),
            "".join(rng.choices(mixed, k=1 << 19)),
        ]

    def next(self, low=4, high=80):
        r = self.rng.random()
        pool = self.pools[0 if r < 0.6 else 1 if r < 0.8 else 2]
        length = self.rng.randint(low, high)
        start = self.rng.randrange(len(pool) - length)
        return pool[start : start + length]


def language_lines(contents, size, newline, prefix="key"):
    """Lines of a language file, stopping once `size` bytes are reached."""
    head = ['<?xml version="1.0" encoding="utf-8"?>', "<resources>"]
    lines = list(head)
    total = sum(len(line.encode()) + len(newline) for line in lines)
    index = 0
    while total < size:
        line = f'  <string name="{prefix}_{index:07d}"><![CDATA[{contents.next()}]]></string>'
        lines.append(line)
        total += len(line.encode()) + len(newline)
        index += 1
    lines.append("</resources>")
    return newline.join(lines) + newline


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def first_lines(data, size):
    """The whole lines of `data` within its first `size` bytes."""
    cut = data.rfind(b"\n", 0, size)
    return data[: cut + 1]


def encode_bytes(data, cli):
    if cli:
        command = [cli, "encode", "-"]
    else:
        command = [sys.executable, os.path.join(HERE, "peers", "cdata_refs.py"), "encode", "-"]
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


def encode_in_place(folder, cli):
    if cli:
        command = [cli, "encode", folder]
    else:
        names = sorted(os.listdir(folder))
        command = [sys.executable, os.path.join(HERE, "peers", "cdata_refs.py"), "encode"]
        command += [os.path.join(folder, name) for name in names]
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)


def stamp_of(cli, quick):
    digest = hashlib.sha256()
    with open(os.path.abspath(__file__), "rb") as f:
        digest.update(f.read())
    digest.update(b"cli" if cli else b"peer")
    digest.update(b"quick" if quick else b"full")
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--out")
    parser.add_argument("--quick", action="store_true",
                        help="a sixteenth of the sizes and 200 small files")
    parser.add_argument("--force", action="store_true")
    args = parser.parse_args()
    out = args.out or os.path.join(args.build, "bench-corpus-quick" if args.quick else "bench-corpus")
    # The unit of the sizes the names say ("lang-64": 64 units).
    unit = MIB // 16 if args.quick else MIB
    small_files = 200 if args.quick else 2000
    cli = os.path.join(args.build, "bin", "zorvane-cli")
    cli = cli if os.access(cli, os.X_OK) else None

    stamp_path = os.path.join(out, "STAMP")
    stamp = stamp_of(cli, args.quick)
    if not args.force and os.path.exists(stamp_path):
        with open(stamp_path) as f:
            if f.read() == stamp:
                print(f"corpus up to date in {out}")
                return 0
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    rng = random.Random(SEED)
    contents = Contents(rng)
    bom = b"\xef\xbb\xbf"

    lang = {}
    for mib in (16, 64):
        data = bom + language_lines(contents, mib * unit - 3, "\r\n").encode()
        lang[mib] = data
        write(os.path.join(out, f"lang-{mib}.xml.php"), data)
    write(os.path.join(out, "lang-12.xml.php"), first_lines(lang[16], 12 * unit))

    pieces, total = [], 0
    while total < 32 * unit:
        piece = contents.next(40, 400)
        pieces.append(piece)
        total += len(piece.encode())
    line = '<string name="big"><![CDATA[' + "".join(pieces) + "]]></string>\r\n"
    write(os.path.join(out, "line-32.xml.php"), bom + line.encode())

    write(os.path.join(out, "adv-open.xml.php"), b"CDATA[" * (12 * unit // 6) + b"\r\n")
    write(os.path.join(out, "adv-openx.xml.php"), b"CDATA[x" * (12 * unit // 7) + b"]\r\n")

    files = os.path.join(out, "files")
    files_enc = os.path.join(out, "files-enc")
    os.makedirs(files)
    os.makedirs(files_enc)
    for k in range(small_files):
        data = language_lines(contents, 4000, "\n", prefix=f"f{k}").encode()
        write(os.path.join(files, f"f{k:04d}.xml.php"), data)

    for name in ("lang-16", "lang-64", "line-32"):
        with open(os.path.join(out, f"{name}.xml.php"), "rb") as f:
            encoded = encode_bytes(f.read(), cli)
        write(os.path.join(out, f"{name}.enc.xml.php"), encoded)
        if name == "lang-16":
            write(os.path.join(out, "lang-12.enc.xml.php"), first_lines(encoded, 12 * unit))
    for name in sorted(os.listdir(files)):
        shutil.copyfile(os.path.join(files, name), os.path.join(files_enc, name))
    encode_in_place(files_enc, cli)

    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(f"corpus written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
