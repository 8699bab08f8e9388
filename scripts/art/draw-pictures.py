#!/usr/bin/env python3
"""Draws the program's five button and logo pictures into resources/.

Plain Python (zlib only), so the pictures can be redrawn anywhere:
    python3 scripts/art/draw-pictures.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "resources")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def face(top, bottom, border):
    """A bevelled button face: vertical gradient, light top edge, darker rim."""
    def pixel_for(w, h):
        def pixel(x, y):
            if x in (0, w - 1) or y in (0, h - 1):
                return border + (255,)
            if y == 1:
                return mix(top, (255, 255, 255), 0.45) + (255,)
            c = mix(top, bottom, y / max(1, h - 1))
            return c + (255,)
        return pixel
    return pixel_for


FONT = {  # 5x7 capitals
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
}


def logo(width=285, height=166):
    text = "VELMORA"
    scale = 4
    text_w = len(text) * 6 * scale - scale
    tx0 = (width - text_w) // 2
    ty0 = height - 7 * scale - 14
    mast_x, mast_top, mast_bottom = width // 2, 22, ty0 - 14
    sky_top, sky_bottom = (18, 46, 92), (46, 104, 168)

    def in_text(x, y):
        if not (ty0 <= y < ty0 + 7 * scale and tx0 <= x < tx0 + text_w):
            return False
        cx = (x - tx0) // scale
        ch, col = divmod(cx, 6)
        if col == 5:
            return False
        return FONT[text[ch]][(y - ty0) // scale][col] == "1"

    def pixel(x, y):
        c = mix(sky_top, sky_bottom, y / (height - 1))
        # radio waves around the mast tip
        d = math.hypot(x - mast_x, y - mast_top)
        for r in (22, 36, 50):
            if abs(d - r) < 1.6 and abs(x - mast_x) > r * 0.45 and y < mast_top + r * 0.7:
                c = (250, 190, 60)
        # lattice mast: two legs converging at the tip, with cross bars
        if mast_top <= y <= mast_bottom:
            half = 3 + (y - mast_top) * 14 // max(1, mast_bottom - mast_top)
            if abs(abs(x - mast_x) - half) < 1.2:
                c = (235, 235, 235)
            elif abs(x - mast_x) < half and (y - mast_top) % 12 == 0:
                c = (200, 200, 200)
        if d < 4:
            c = (255, 80, 60)
        if in_text(x, y):
            c = (255, 255, 255)
        if x in (0, width - 1) or y in (0, height - 1):
            c = (10, 30, 60)
        return c + (255,)
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    green = face((120, 220, 110), (40, 150, 50), (20, 90, 30))
    red = face((245, 110, 100), (190, 30, 30), (110, 15, 15))
    orange = face((255, 200, 110), (235, 135, 30), (150, 80, 10))
    write_png(os.path.join(OUT, "verde.png"), 75, 25, green(75, 25))
    write_png(os.path.join(OUT, "rojo.png"), 75, 25, red(75, 25))
    write_png(os.path.join(OUT, "naranja.png"), 75, 25, orange(75, 25))
    write_png(os.path.join(OUT, "verde300x30.png"), 300, 30, green(300, 30))
    write_png(os.path.join(OUT, "logo2.png"), 285, 166, logo())


if __name__ == "__main__":
    main()
