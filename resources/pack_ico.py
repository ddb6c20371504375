#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file (PNG-compressed entries):

    pack_ico.py OUTPUT.ico PICTURE.png...
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main():
    output, pictures = sys.argv[1], sys.argv[2:]
    images = []
    for path in pictures:
        with open(path, "rb") as picture:
            data = picture.read()
        if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
            sys.exit(f"pack_ico: {path} is not a PNG picture")
        width, height = struct.unpack(">II", data[16:24])
        if not (0 < width <= 256 and 0 < height <= 256):
            sys.exit(f"pack_ico: {path} is {width}x{height}; an icon holds at most 256x256")
        images.append((width, height, data))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for width, height, data in images:
        # 256 is written as 0; one plane, 32 bits per pixel.
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output, "wb") as icon:
        icon.write(directory)
        for _, _, data in images:
            icon.write(data)


if __name__ == "__main__":
    main()
