#!/usr/bin/env python3
"""Makes the 48x48 PNG of the program icon from its 32x32 XPM (area
averaging, so the edges stay smooth). Run by hand when the XPM changes:
    make-icon-png.py ../resources/bitmaps/40.xpm icons/vesko-register-48.png"""
import re
import struct
import sys
import zlib

SIZE = 48


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', open(path).read())
    width, height, colours, chars = map(int, rows[0].split()[:4])
    palette = {}
    for row in rows[1:1 + colours]:
        key, value = row[:chars], row[chars:].split()[-1]
        palette[key] = None if value == "None" else tuple(
            int(value[i:i + 2], 16) for i in (1, 3, 5))
    pixels = [[palette[row[x * chars:(x + 1) * chars]] for x in range(width)]
              for row in rows[1 + colours:1 + colours + height]]
    return width, height, pixels


def scaled(width, height, pixels):
    """RGBA rows of SIZE x SIZE, each target pixel the average of the source
    area it covers (colour weighted by coverage of opaque pixels)."""
    out = []
    for ty in range(SIZE):
        row = []
        for tx in range(SIZE):
            x0, x1 = tx * width / SIZE, (tx + 1) * width / SIZE
            y0, y1 = ty * height / SIZE, (ty + 1) * height / SIZE
            total = alpha = 0.0
            rgb = [0.0, 0.0, 0.0]
            for sy in range(int(y0), min(height, int(y1 + 0.999))):
                for sx in range(int(x0), min(width, int(x1 + 0.999))):
                    area = (min(x1, sx + 1) - max(x0, sx)) * (min(y1, sy + 1) - max(y0, sy))
                    if area <= 0:
                        continue
                    total += area
                    colour = pixels[sy][sx]
                    if colour is not None:
                        alpha += area
                        for i in range(3):
                            rgb[i] += colour[i] * area
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / alpha) for c in rgb) + (round(255 * alpha / total),))
        out.append(row)
    return out


def write_png(path, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(sys.argv[2], scaled(*read_xpm(sys.argv[1])))
