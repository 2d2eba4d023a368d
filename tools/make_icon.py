#!/usr/bin/env python3
"""Makes the launcher's desktop icon from its logo: the quill (the logo's left 100 x 100 pixels,
decoded by lqimage) centred on a transparent 128 x 128 square, written as an RGBA PNG.

usage: make_icon.py LQIMAGE LOGO.png OUT.png"""
import struct
import subprocess
import sys
import zlib

SIZE = 128
QUILL = 100  # the quill's square at the logo's left


def read_pam(data):
    header, _, pixels = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:] if b" " in line)
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    if int(fields[b"DEPTH"]) != 4 or len(pixels) != width * height * 4:
        raise SystemExit("make_icon.py: lqimage did not give an RGBA picture")
    return width, height, pixels


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(lqimage, logo, out):
    decoded = subprocess.run([lqimage, "decode", logo, "-"], stdout=subprocess.PIPE, check=True)
    width, height, pixels = read_pam(decoded.stdout)
    side = min(QUILL, width, height)
    margin = (SIZE - side) // 2
    rows = []
    for y in range(SIZE):
        row = bytearray(SIZE * 4)
        source_y = y - margin
        if 0 <= source_y < side:
            start = source_y * width * 4
            row[margin * 4:(margin + side) * 4] = pixels[start:start + side * 4]
        rows.append(bytes(row))
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
