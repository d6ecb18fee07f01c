#!/usr/bin/env python3
"""Drives `zorvane-cli git-filter` as git would, with the cases git itself
rarely sends, and checks every answer against the program's own filter mode
(`git-encode -`, `decode -`), and what clean stores of files already
encoded against the bytes that must be stored.

    git_filter_driver.py [--output-through-files] PROGRAM...

PROGRAM... runs zorvane-cli (for Windows: the Wine runner and the .exe).
--output-through-files: the runner passes standard output through a file
(cmake/wine-run.sh), so the program cannot see its reader go away; the
closed-pipe case is left out.
"""

import os
import subprocess
import sys

TIMEOUT = 120  # seconds; a hang fails the case instead of the suite

failures = []


def fail(case, what):
    failures.append(f"{case}: {what}")
    print(f"FAILED: {case}: {what}", file=sys.stderr)


def pkt(data):
    if isinstance(data, str):
        data = data.encode()
    return b"%04x" % (len(data) + 4) + data


FLUSH = b"0000"


def text_list(*lines, newline=True):
    return b"".join(pkt(line + ("\n" if newline else "")) for line in lines) + FLUSH


def content(data, sizes=None):
    """`data` in packets of the given sizes (cycled), else of the largest size."""
    out = []
    sizes = sizes or [65516]
    i = 0
    at = 0
    while at < len(data):
        size = sizes[i % len(sizes)]
        out.append(pkt(data[at:at + size]))
        at += size
        i += 1
    return b"".join(out) + FLUSH


HANDSHAKE = (text_list("git-filter-client", "version=2")
             + text_list("capability=clean", "capability=smudge", "capability=delay",
                         "capability=frobnicate"))


def file_request(command, path, data, sizes=None, extra=()):
    return text_list(f"command={command}", f"pathname={path}", *extra) + content(data, sizes)


def parse_packets(stream):
    """The packets of `stream`: bytes for data, None for a flush."""
    packets = []
    at = 0
    while at < len(stream):
        length = int(stream[at:at + 4], 16)
        if length == 0:
            packets.append(None)
            at += 4
            continue
        packets.append(stream[at + 4:at + length])
        at += length
    return packets


def run(program, args, data, close_output=False):
    proc = subprocess.Popen(program + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if close_output:
        proc.stdout.close()
        try:
            proc.stdin.write(data)
            proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            err = proc.stderr.read()
            proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            return None, b"", b""
        return proc.returncode, b"", err
    try:
        out, err = proc.communicate(data, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None, b"", b""
    return proc.returncode, out, err


def filter_mode(program, command, data, cache={}):
    key = (command, data)
    if key not in cache:
        status, out, err = run(program, [command, "-"], data)
        cache[key] = out if status == 0 else None
    return cache[key]


def documents():
    bom = b"\xef\xbb\xbf"
    small = "<a><![CDATA[日本語 & <b> \"é\" 😀]]></a>\n".encode()
    line = "<s id=\"x\"><![CDATA[これは長い行です。Ünïcödé & <tags> ]]></s>\r\n".encode()
    # Larger than one packet, its packets cut inside UTF-8 sequences.
    # Held in two blocks (over 1 MiB), streamed, its rewrite sent in several
    # batches of packets.
    large = bom + line * 16000
    encoded = bom + b"<a><![CDATA[&#x65E5;&amp;&lt;b&gt;]]></a>\r\n"
    return small, large, encoded


def stored_cases():
    """What clean must store, byte for byte, of a file pasted encoded over a
    decoded one: each content already encoded is kept, the others encoded."""
    bom = b"\xef\xbb\xbf"
    cdata = lambda *contents: bom + b"<a>" + b"".join(
        b"<![CDATA[" + c.encode() + b"]]>" for c in contents) + b"</a>\r\n"
    return [
        ("pasted.xml.php", cdata("&#x65E5;&amp;&lt;b&gt;"), cdata("&#x65E5;&amp;&lt;b&gt;")),
        # Another tool's references (decimal, lower case) are encoded already too.
        ("decimal.xml.php", cdata("&#26085;&#x672c;"), cdata("&#26085;&#x672c;")),
        # One section pasted encoded into a decoded file.
        ("mixed.xml.php", cdata("&#x65E5; &amp;", "日 & x"), cdata("&#x65E5; &amp;", "&#x65E5; &amp; x")),
        # Text that only looks like references, beside raw specials, is text.
        ("text.xml.php", cdata("&amp; は & と書く"), cdata("&amp;amp; &#x306F; &amp; &#x3068;&#x66F8;&#x304F;")),
        ("unknown name.xml.php", cdata("&apos;"), cdata("&amp;apos;")),
    ]


def conversation(program):
    """Many files in one process, as a checkout sends them."""
    case = "conversation"
    small, large, encoded = documents()
    invalid = b"<a><![CDATA[\xff\xfe]]></a>\n"
    # Encode leaves "は値" after the section's first "]": told, for clean only.
    early = "<a/>\n<a><![CDATA[配列[0]は値]]></a>\n".encode()
    requests = [
        ("clean", "dir/early.xml.php", early, None, ()),
        ("smudge", "dir/early.xml.php", early, None, ()),
        ("clean", "empty.xml.php", b"", None, ()),
        ("smudge", "empty.xml.php", b"", None, ()),
        ("clean", "small.xml.php", small, None, ("ref=refs/heads/main", "treeish=abc")),
        ("clean", "large.xml.php", large, [1000, 7, 65516, 3], ()),
        ("smudge", "large.xml.php", large, None, ("blob=0123456789abcdef",)),
        ("clean", "dir/bad.xml.php", invalid, None, ()),
        # Found invalid past the first block: nothing of its rewrite is sent.
        ("smudge", "dir/large-bad.xml.php", large + invalid, None, ()),
        ("smudge", "encoded.xml.php", encoded, [5], ()),
    ]
    stored = {path: want for path, _, want in stored_cases()}
    requests += [("clean", path, data, None, ()) for path, data, _ in stored_cases()]
    requests += [("clean" if i % 2 else "smudge", f"many/{i}.xml.php",
                  small if i % 2 else encoded, None, ()) for i in range(200)]
    stream = HANDSHAKE + b"".join(file_request(*r) for r in requests)
    status, out, err = run(program, ["git-filter"], stream)
    if status != 0:
        fail(case, f"exit status {status}, standard error {err!r}")
        return
    packets = parse_packets(out)
    expected_start = [b"git-filter-server\n", b"version=2\n", None,
                      b"capability=clean\n", b"capability=smudge\n", None]
    if packets[:6] != expected_start:
        fail(case, f"handshake answered {packets[:6]!r}")
        return
    at = 6
    for command, path, data, _, _ in requests:
        want = stored.get(path) or filter_mode(
            program, "git-encode" if command == "clean" else "decode", data)
        if want is None:
            if packets[at:at + 2] != [b"status=error\n", None]:
                fail(case, f"{path}: answered {packets[at:at + 2]!r}, not status=error")
            at += 2
            continue
        if packets[at:at + 2] != [b"status=success\n", None]:
            fail(case, f"{path}: answered {packets[at:at + 2]!r}")
            return
        at += 2
        got = b""
        while packets[at] is not None:
            if len(packets[at]) > 65516:
                fail(case, f"{path}: a packet of {len(packets[at])} bytes")
            got += packets[at]
            at += 1
        if got != want:
            fail(case, f"{path}: {len(got)} bytes differ from {command}'s filter mode "
                       f"({len(want)} bytes)")
        if packets[at + 1] is not None:
            fail(case, f"{path}: no empty list after the content")
        at += 2
    if at != len(packets):
        fail(case, f"{len(packets) - at} packets more than answers")
    lines = err.splitlines()
    notices = [line for line in lines if line.startswith(b"dir/early.xml.php:2: ")]
    errors_said = [line for line in lines if line.startswith(b"zorvane-cli: ")]
    if (len(lines) != 3 or len(notices) != 1 or len(errors_said) != 2
            or not any(b"dir/bad.xml.php" in line for line in errors_said)
            or not any(b"large-bad.xml.php" in line for line in errors_said)):
        fail(case, "standard error does not name the line encode left and the invalid files "
                   f"alone: {err!r}")


def errors(program, output_through_files):
    small, _, _ = documents()
    welcome = text_list("git-filter-client", "version=2")
    capabilities = text_list("capability=clean", "capability=smudge")
    # name, input, message part (UTF-8), exit status
    cases = [
        ("no input", b"", "リストの途中", 2),
        ("not git", b"hello world\n", "pkt-line", 2),
        ("another client", text_list("git-foo-client", "version=2"), "git-filter-client", 2),
        ("no version 2", text_list("git-filter-client", "version=3"), "バージョン 2", 2),
        ("a length git never writes", welcome + capabilities + b"0002", "0002", 2),
        ("an unknown command", welcome + capabilities + text_list("command=list_available_blobs"),
         "list_available_blobs", 2),
        ("end inside a file",
         welcome + capabilities + text_list("command=clean", "pathname=cut.xml.php") + pkt(small),
         "cut.xml.php", 2),
        ("end inside a packet", welcome + capabilities + b"0010abc", "パケットの途中", 2),
        ("end between files", welcome + capabilities, "", 0),
        ("lines without line feeds",
         text_list("git-filter-client", "version=2", newline=False)
         + text_list("capability=clean", newline=False)
         + text_list("command=clean", "pathname=a.xml.php", newline=False) + content(small),
         "", 0),
    ]
    for name, data, message, want_status in cases:
        status, out, err = run(program, ["git-filter"], data)
        if status != want_status:
            fail(name, f"exit status {status}, not {want_status}; standard error {err!r}")
        if message.encode() not in err or (message == "" and err != b""):
            fail(name, f"standard error {err.decode(errors='replace')!r} lacks {message!r}")
        if message and not err.startswith(b"zorvane-cli: "):
            fail(name, f"standard error {err!r}")
        # Whatever went wrong, standard output holds whole packets only.
        try:
            parse_packets(out)
        except ValueError:
            fail(name, f"standard output is not pkt-lines: {out[:80]!r}")
    if not output_through_files:
        # git went away: the answer cannot be written, which is said, not hung on.
        status, _, err = run(program, ["git-filter"],
                             welcome + capabilities + file_request("clean", "a.xml.php", small),
                             close_output=True)
        if status != 2 or "書き込みエラー".encode() not in err:
            fail("closed output", f"exit status {status}, standard error {err!r}")


def main():
    args = sys.argv[1:]
    output_through_files = False
    if args and args[0] == "--output-through-files":
        output_through_files = True
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    conversation(args)
    errors(args, output_through_files)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("git-filter: every case passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
