#!/usr/bin/env python3
"""Writes a 24-bit BMP as an RGB PNG: the desktop's icon themes take PNG,
the program's resources are BMP. usage: bmp_to_png.py IN.bmp OUT.png"""
import os
import struct
import sys
import zlib


def read_bmp(data):
    if data[:2] != b'BM':
        raise ValueError('not a BMP file')
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24:
        raise ValueError('only 24-bit BMP files are supported, not %d-bit' % bits)
    stride = (width * 3 + 3) & ~3
    bottom_up = height > 0
    height = abs(height)
    rows = []
    for y in range(height):
        base = offset + ((height - 1 - y) if bottom_up else y) * stride
        bgr = data[base:base + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b''.join(b'\0' + row for row in rows), 9)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', pixels) + chunk(b'IEND', b'')


def main():
    if len(sys.argv) != 3:
        sys.stderr.write('usage: bmp_to_png.py IN.bmp OUT.png\n')
        return 2
    with open(sys.argv[1], 'rb') as f:
        image = read_bmp(f.read())
    with open(sys.argv[2] + '.tmp', 'wb') as f:
        f.write(png(*image))
    os.replace(sys.argv[2] + '.tmp', sys.argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main())
