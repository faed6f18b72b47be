#!/usr/bin/python3
"""Reads a rectangle of an X display and prints the offsets, from its top, of the rows in which at
least nine pixels in ten have the colour; then the number of pixels darker than 64 in each channel.

  screen_rows.py DISPLAY X Y WIDTH HEIGHT RED GREEN BLUE
"""
import sys

from PIL import ImageGrab


def main(arguments):
    if len(arguments) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    display = arguments[0]
    x, y, width, height, red, green, blue = (int(value) for value in arguments[1:])
    picture = ImageGrab.grab(xdisplay=display).convert("RGB").crop((x, y, x + width, y + height))
    pixels = picture.load()
    rows = [row for row in range(height)
            if sum(1 for column in range(width) if pixels[column, row] == (red, green, blue)) * 10 >= width * 9]
    dark = sum(1 for row in range(height) for column in range(width) if max(pixels[column, row]) < 64)
    print("rows %s" % " ".join(str(row) for row in rows))
    print("dark %d" % dark)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
