#!/usr/bin/env python3
"""Writes a Windows icon file from one of res/'s 24-bit bitmaps, whose pure
red pixels are transparent (as the program's icon images are read).

usage: bmp_to_ico.py BITMAP ICON
"""
import struct
import sys

KEY = (255, 0, 0)


def main(source, target):
    with open(source, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24 or height <= 0:
        sys.exit('%s: a bottom-up 24-bit bitmap is needed' % source)
    row = (width * 3 + 3) & ~3
    colour = data[offset:offset + row * height]
    # The mask: one bit a pixel, rows of whole 32-bit words, set where clear.
    mask_row = ((width + 31) // 32) * 4
    mask = bytearray(mask_row * height)
    for y in range(height):
        for x in range(width):
            b, g, r = colour[y * row + x * 3:y * row + x * 3 + 3]
            if (r, g, b) == KEY:
                mask[y * mask_row + x // 8] |= 0x80 >> (x % 8)
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 24, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 24, len(image), 6 + 16)
    with open(target, 'wb') as f:
        f.write(directory + entry + image)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
