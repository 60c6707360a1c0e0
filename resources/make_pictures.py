#!/usr/bin/env python3
"""Draws the dialog's pictures as Windows bitmaps: the three 18 x 18 button glyphs, each with its
normal and disabled state side by side in one 36 x 18 bitmap of 256 colours, and the 32 x 32
16-colour icon. In every picture the bottom-left pixel's colour is the transparent one.

Run it from anywhere; it rewrites the .bmp files beside itself. The output is deterministic."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TRANSPARENT = (128, 128, 0)  # olive, as the forms library's own glyphs use
GREY = (128, 128, 128)
WHITE = (255, 255, 255)


def bitmap_file(width, height, bits, palette, rows):
    """A BMP file: rows are lists of palette indices, top row first."""
    row_bytes = ((width * bits + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        packed = bytearray()
        if bits == 8:
            packed.extend(row)
        else:  # 4 bits: two pixels a byte, the left one high
            for x in range(0, width, 2):
                packed.append((row[x] << 4) | row[x + 1])
        packed.extend(b"\0" * (row_bytes - len(packed)))
        pixels.extend(packed)
    colours = 1 << bits
    table = bytearray()
    for r, g, b in palette + [(0, 0, 0)] * (colours - len(palette)):
        table.extend((b, g, r, 0))
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, colours, 0)
    return header + info + bytes(table) + bytes(pixels)


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def inside_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def shape(size, test):
    """The pixels of a size x size picture whose centre satisfies test(x, y)."""
    return {(x, y) for y in range(size) for x in range(size) if test(x + 0.5, y + 0.5)}


def polyline(points, width):
    def test(x, y):
        return any(segment_distance(x, y, *points[i], *points[i + 1]) <= width / 2
                   for i in range(len(points) - 1))
    return test


def circling_arrows(x, y):
    cx, cy, radius = 9.0, 9.0, 5.6
    distance = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
    on_ring = abs(distance - radius) <= 1.1
    in_arc = 20 <= angle <= 150 or 200 <= angle <= 330
    if on_ring and in_arc:
        return True
    for tip_angle, direction in ((150, 1), (330, 1)):
        a = math.radians(tip_angle)
        bx, by = cx + radius * math.cos(a), cy - radius * math.sin(a)
        # The arrow points along the circle, counter-clockwise.
        tx, ty = -math.sin(a) * direction, -math.cos(a) * direction
        nx, ny = math.cos(a), -math.sin(a)
        tip = (bx + 3.2 * tx, by + 3.2 * ty)
        left = (bx + 2.6 * nx, by + 2.6 * ny)
        right = (bx - 2.6 * nx, by - 2.6 * ny)
        if inside_triangle(x, y, tip, left, right):
            return True
    return False


def glyph(pixels, colour, shade):
    """A 36 x 18 glyph: the picture in colour, its lower-right edge in shade, then its greyed form."""
    palette = [TRANSPARENT, colour, shade, GREY, WHITE]
    rows = [[0] * 36 for _ in range(18)]
    for x, y in pixels:
        rows[y][x] = 1
        if (x + 1, y + 1) not in pixels and x + 1 < 18 and y + 1 < 18:
            rows[y + 1][x + 1] = rows[y + 1][x + 1] or 2
    # Disabled: the shape in grey over a white copy one pixel down and right, as the system greys.
    for x, y in pixels:
        if x + 1 < 18 and y + 1 < 18:
            rows[y + 1][18 + x + 1] = 4
    for x, y in pixels:
        rows[y][18 + x] = 3
    assert rows[17][0] == 0 and rows[17][18] == 0, "the bottom-left pixel must stay transparent"
    return bitmap_file(36, 18, 8, palette, rows)


def icon():
    """A 32 x 32 settings sheet: a page with a folded corner, text lines and a green check."""
    # The 16 colours of the standard VGA palette.
    palette = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
               (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
               (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
    background, black, page, line, green, dark_green, grey = 6, 0, 15, 8, 10, 2, 7
    rows = [[background] * 32 for _ in range(32)]
    left, top, right, bottom, fold = 5, 2, 25, 29, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - left + (bottom - y) < 0 or (x > right - fold and y < top + fold and
                                               (x - (right - fold)) > (y - top)):
                continue
            edge = x in (left, right) or y in (top, bottom) or (x - (right - fold)) == (y - top)
            rows[y][x] = black if edge else page
    for x in range(right - fold, right + 1):  # the fold
        for y in range(top, top + fold + 1):
            if (x - (right - fold)) <= (y - top) and y - top <= fold and x - (right - fold) >= 0:
                if rows[y][x] == page:
                    rows[y][x] = grey
    for y in (8, 12, 16, 20):
        for x in range(left + 3, right - 3 - (4 if y == 8 else 0)):
            rows[y][x] = line
    check = shape(32, polyline([(14, 21), (19, 26), (29, 14)], 3.2))
    for x, y in check:
        rows[y][x] = green
        if (x + 1, y + 1) not in check and y + 1 < 32 and x + 1 < 32:
            rows[y + 1][x + 1] = dark_green if rows[y + 1][x + 1] != green else green
    assert rows[31][0] == background
    return bitmap_file(32, 32, 4, palette, rows)


def main():
    pictures = {
        "glyph-ok.bmp": glyph(shape(18, polyline([(3.5, 9.5), (7.5, 13.5), (14.5, 4.0)], 2.6)),
                              (0, 160, 0), (0, 96, 0)),
        "glyph-cancel.bmp": glyph(shape(18, lambda x, y: polyline([(4.5, 4.5), (13.5, 13.5)], 2.6)(x, y) or
                                        polyline([(13.5, 4.5), (4.5, 13.5)], 2.6)(x, y)),
                                  (224, 0, 0), (128, 0, 0)),
        "glyph-reset.bmp": glyph(shape(18, circling_arrows), (0, 160, 0), (0, 96, 0)),
        "icon.bmp": icon(),
    }
    for name, data in pictures.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
