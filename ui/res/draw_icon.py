#!/usr/bin/env python3
"""Draws Probix's application icon, probix.ico: a chip carrying a die, as a 32x32 and a 16x16
image in 16 colours (4 bits per pixel, with AND masks for transparency). It also draws the same
design for the desktop's icon theme: PNG images of 16, 32, 48, 64 and 256 pixels (the 16 and 32
pixel drawings, the larger ones scaled from the 32 pixel one) and a scalable SVG.

    python3 draw_icon.py                    writes probix.ico beside this script
    python3 draw_icon.py OUT.ico            writes OUT.ico
    python3 draw_icon.py --check            exits 1 when probix.ico is not what this script draws
    python3 draw_icon.py --hicolor DIR      writes DIR/SIZExSIZE/apps/probix.png and
                                            DIR/scalable/apps/probix.svg
    python3 draw_icon.py --check-hicolor DIR  exits 1 when those files are not what it draws

Standard library only; the drawing is deterministic, so the file can be checked against it.
"""
import os
import random
import struct
import sys
import zlib

# The 16 standard colours, as (red, green, blue), in their usual index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, NAVY, SILVER, GREY, RED, LIME, WHITE = 0, 4, 7, 8, 9, 10, 15
CLEAR = None  # transparent


def blank(size):
    return [[CLEAR] * size for _ in range(size)]


def fill(img, x0, y0, x1, y1, colour):
    """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def chip(img, lo, hi, pins, pin_width, pin_length):
    """A chip body from lo to hi on both axes with pins on all four sides."""
    for p in pins:
        fill(img, p, lo - pin_length, p + pin_width - 1, lo - 1, SILVER)  # top
        fill(img, p, hi + 1, p + pin_width - 1, hi + pin_length, SILVER)  # bottom
        fill(img, lo - pin_length, p, lo - 1, p + pin_width - 1, SILVER)  # left
        fill(img, hi + 1, p, hi + pin_length, p + pin_width - 1, SILVER)  # right
    fill(img, lo, lo, hi, hi, GREY)
    fill(img, lo + 1, lo + 1, hi - 1, hi - 1, NAVY)


def die(img, lo, hi, pips, pip):
    """A white die face from lo to hi with rounded corners and red square pips, pip pixels wide."""
    fill(img, lo, lo, hi, hi, WHITE)
    for x, y in ((lo, lo), (hi, lo), (lo, hi), (hi, hi)):
        img[y][x] = NAVY
    for x, y in pips:
        fill(img, x, y, x + pip - 1, y + pip - 1, RED)


def draw32():
    img = blank(32)
    chip(img, 5, 26, pins=(8, 12, 18, 22), pin_width=2, pin_length=4)
    die(img, 10, 21, pips=((12, 12), (18, 12), (15, 15), (12, 18), (18, 18)), pip=2)
    # A few lit cells on the chip's rim: random bits, from a fixed seed so the icon never changes.
    rng = random.Random(1013)
    rim = [(x, y) for y in range(7, 25) for x in range(7, 25)
           if not (9 <= x <= 22 and 9 <= y <= 22)]
    for x, y in rng.sample(rim, 9):
        img[y][x] = LIME
    return img


def draw16():
    img = blank(16)
    chip(img, 2, 13, pins=(4, 7, 10), pin_width=2, pin_length=2)
    die(img, 4, 11, pips=((5, 5), (10, 5), (7, 7), (8, 8), (7, 8), (8, 7), (5, 10), (10, 10)), pip=1)
    return img


def bitmap(img):
    """The image as an icon bitmap: header, palette, colour rows and mask rows, bottom row first."""
    size = len(img)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor_rows, and_rows = [], []
    for row in reversed(img):
        nibbles = [0 if c is CLEAR else c for c in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(data.ljust(xor_stride, b"\0"))
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is CLEAR else 0)
        mask <<= and_stride * 8 - size
        and_rows.append(mask.to_bytes(and_stride, "big"))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(pixels), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + pixels


def icon():
    images = [(32, bitmap(draw32())), (16, bitmap(draw16()))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


HICOLOR_SIZES = (16, 32, 48, 64, 256)


def rgba(img):
    """The image as rows of (red, green, blue, alpha) pixels."""
    return [[(0, 0, 0, 0) if c is CLEAR else PALETTE[c] + (255,) for c in row] for row in img]


def scaled(img, size):
    """The image scaled to size pixels, each pixel the area-weighted mean of the ones it covers
    (colours weighted by their alpha, so the transparent border does not darken the edges)."""
    src = rgba(img)
    n = len(src)
    out = []
    for y in range(size):
        row = []
        y0, y1 = y * n / size, (y + 1) * n / size
        for x in range(size):
            x0, x1 = x * n / size, (x + 1) * n / size
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(int(y0), min(n, int(-(-y1 // 1)))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(n, int(-(-x1 // 1)))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    r, g, b, a = src[sy][sx]
                    acc[0] += r * a * w
                    acc[1] += g * a * w
                    acc[2] += b * a * w
                    acc[3] += a * w
            area = (x1 - x0) * (y1 - y0)
            alpha = acc[3] / area
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),))
        out.append(row)
    return out


def png(pixels):
    """An 8-bit RGBA PNG of the rows of pixels."""
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg(img):
    """The 32 pixel drawing as a scalable image: one rectangle per run of a colour in a row."""
    n = len(img)
    rects = []
    for y, row in enumerate(img):
        x = 0
        while x < n:
            c = row[x]
            end = x
            while end < n and row[end] == c:
                end += 1
            if c is not CLEAR:
                r, g, b = PALETTE[c]
                rects.append('  <rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                             % (x, y, end - x, r, g, b))
            x = end
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'shape-rendering="crispEdges">\n' % (n, n, n, n) +
            "\n".join(rects) + "\n</svg>\n").encode("ascii")


def hicolor():
    """The icon theme's files, as {relative path: contents}."""
    files = {}
    for size in HICOLOR_SIZES:
        pixels = rgba(draw16()) if size == 16 else scaled(draw32(), size)
        files["%dx%d/apps/probix.png" % (size, size)] = png(pixels)
    files["scalable/apps/probix.svg"] = svg(draw32())
    return files


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "probix.ico")
    if argv[1:] == ["--check"]:
        with open(default, "rb") as f:
            if f.read() != icon():
                print("probix.ico differs from what draw_icon.py draws; run draw_icon.py")
                return 1
        return 0
    if len(argv) == 3 and argv[1] in ("--hicolor", "--check-hicolor"):
        stale = []
        for name, data in sorted(hicolor().items()):
            path = os.path.join(argv[2], name)
            if argv[1] == "--hicolor":
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            elif not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        for name in stale:
            print("%s differs from what draw_icon.py draws; run draw_icon.py --hicolor" % name)
        return 1 if stale else 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__)
        return 2
    with open(argv[1] if len(argv) == 2 else default, "wb") as f:
        f.write(icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
