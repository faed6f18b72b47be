#!/usr/bin/python3
"""Reads the rectangle of an X display at X Y the size of a picture and prints how far it is from
the picture: the mean difference of the channels (0 to 255) over the picture's opaque pixels.

  screen_unlike.py DISPLAY X Y PICTURE
"""
import sys

from PIL import Image, ImageGrab


def main(arguments):
    if len(arguments) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    display, x, y, path = arguments[0], int(arguments[1]), int(arguments[2]), arguments[3]
    picture = Image.open(path).convert("RGBA")
    width, height = picture.size
    screen = ImageGrab.grab(xdisplay=display).convert("RGB").crop((x, y, x + width, y + height)).load()
    expected = picture.load()
    count = 0
    total = 0
    for row in range(height):
        for column in range(width):
            red, green, blue, alpha = expected[column, row]
            if alpha < 200:
                continue
            shown = screen[column, row]
            total += (abs(shown[0] - red) + abs(shown[1] - green) + abs(shown[2] - blue)) / 3
            count += 1
    print("%.1f" % (total / count if count else 255))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
