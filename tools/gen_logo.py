#!/usr/bin/env python3
"""Draws the launcher's logo (assets/logo.png): a glowing quill beside the word LUMENQUILL.

Pure Python (zlib only): shapes are sampled 4 x 4 per pixel for smooth edges, and the PNG is
written as 8-bit RGBA with a mix of filter types, all of which the engine's decoder reads.
Run: python3 tools/gen_logo.py assets/logo.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 400, 100
SAMPLES = 4

# 5 x 7 capitals for the word mark.
GLYPHS = {
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
}
WORD = "LUMENQUILL"
CELL = 5  # pixels per glyph dot
WORD_X, WORD_Y = 112, 32


def in_word(x, y):
    col = int((x - WORD_X) // CELL)
    row = int((y - WORD_Y) // CELL)
    if row < 0 or row >= 7 or col < 0:
        return False
    index, dot = divmod(col, 6)
    if index >= len(WORD) or dot == 5:
        return False
    # Rounded dots: only the disc inside each cell is ink.
    cx = WORD_X + col * CELL + CELL / 2
    cy = WORD_Y + row * CELL + CELL / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > (CELL * 0.62) ** 2:
        return False
    return GLYPHS[WORD[index]][row][dot] == "1"


def in_quill(x, y):
    # A feather: the region between two arcs, tilted, with a straight shaft below.
    u = (x - 52) * math.cos(0.6) + (y - 50) * math.sin(0.6)
    v = -(x - 52) * math.sin(0.6) + (y - 50) * math.cos(0.6)
    if -34 <= v <= 30:
        t = (v + 34) / 64.0
        half = 13 * math.sin(math.pi * t) ** 0.8
        if abs(u + 4 * math.sin(math.pi * t)) <= half:
            return "vane"
    if 28 <= v <= 44 and abs(u) <= 1.6:
        return "shaft"
    return None


def glow(x, y):
    d = math.hypot(x - 52, y - 50) / 46.0
    return max(0.0, 1.0 - d) ** 1.6


def pixel(x, y):
    ink = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            part = in_quill(px, py)
            if part == "vane":
                shade = 0.55 + 0.45 * (py / HEIGHT)
                colour = (40 * shade, 90 * shade, 200 * shade, 255)
            elif part == "shaft":
                colour = (30, 40, 80, 255)
            elif in_word(px, py):
                t = (px - WORD_X) / (len(WORD) * 6 * CELL)
                colour = (30 + 40 * t, 60 + 30 * t, 150 + 70 * t, 255)
            else:
                g = glow(px, py)
                colour = (255, 200, 60, 200 * g)
            a = colour[3] / 255.0
            for c in range(3):
                ink[c] += colour[c] * a
            ink[3] += a
    n = SAMPLES * SAMPLES
    alpha = ink[3] / n
    if alpha <= 0:
        return (0, 0, 0, 0)
    return tuple(int(min(255, ink[c] / ink[3] + 0.5)) for c in range(3)) + (int(alpha * 255 + 0.5),)


def filter_row(kind, row, prior):
    out = bytearray([kind])
    for i, value in enumerate(row):
        left = row[i - 4] if i >= 4 else 0
        up = prior[i]
        if kind == 0:
            out.append(value)
        elif kind == 1:
            out.append((value - left) & 255)
        elif kind == 2:
            out.append((value - up) & 255)
        elif kind == 3:
            out.append((value - (left + up) // 2) & 255)
        else:
            up_left = prior[i - 4] if i >= 4 else 0
            p = left + up - up_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
            predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
            out.append((value - predictor) & 255)
    return out


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "assets/logo.png"
    raw = bytearray()
    prior = bytearray(WIDTH * 4)
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            row.extend(pixel(x, y))
        raw.extend(filter_row(y % 5, row, prior))
        prior = row
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(target, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
