#!/usr/bin/env python3
"""Draws the installer's icon, a package with an arrow into it, as package.ico (32x32 and 16x16, 16 colours).

Run it again after a change: python3 draw_icon.py
"""
import struct
from pathlib import Path

# The 16 colours that every Windows display has.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255),
    (255, 255, 255),
]
BLACK, DARK_YELLOW, GREEN, YELLOW, WHITE, BRIGHT_GREEN = 0, 3, 2, 11, 15, 10
CLEAR = None


def draw(size):
    """The picture as rows of palette indexes, top row first; CLEAR where the desktop shows through."""
    s = size / 32
    pixels = [[CLEAR] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(round(y0 * s), round(y1 * s)):
            for x in range(round(x0 * s), round(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    pixels[y][x] = colour

    # The box: a front face, a lid seen from above, and a tape down the middle.
    fill(4, 17, 28, 31, BLACK)
    fill(5, 18, 27, 30, DARK_YELLOW)
    fill(3, 12, 29, 18, BLACK)
    fill(4, 13, 28, 17, YELLOW)
    fill(14, 13, 18, 30, WHITE)
    # The arrow, pointing down into the box, outlined in black.
    fill(12, 0, 20, 6, BLACK)
    fill(13, 0, 19, 6, BRIGHT_GREEN)
    for row in range(6):
        fill(7 + row, 5 + row, 25 - row, 6 + row, BLACK)
        fill(9 + row, 5 + row, 23 - row, 6 + row, GREEN)
    return pixels


def icon_image(size):
    """One image of an .ico file: a bitmap header, the palette, the 4-bit colours and the 1-bit mask, bottom up."""
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colours = bytearray()
    mask = bytearray()
    mask_row_bytes = ((size + 31) // 32) * 4
    for row in reversed(pixels):
        for x in range(0, size, 2):
            high, low = (c or 0 for c in row[x:x + 2])
            colours.append(high << 4 | low)
        bits = bytearray(mask_row_bytes)
        for x, colour in enumerate(row):
            if colour is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + palette + bytes(colours) + bytes(mask)


def main():
    images = [(size, icon_image(size)) for size in (32, 16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset + len(data))
        data += image
    (Path(__file__).parent / "package.ico").write_bytes(directory + data)


if __name__ == "__main__":
    main()
