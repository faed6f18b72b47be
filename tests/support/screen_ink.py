#!/usr/bin/python3
"""Reads a rectangle of an X display and tells where text is drawn in it: the pixels darker than
110 (luminance) in its upper part, above the last BAND rows, then the number of separate runs of
such pixels, at least GAP columns apart, across that bottom band (one per button label), and
the middle of each such run's pixels (left to right), as "label X Y" within the rectangle.

  screen_ink.py DISPLAY X Y WIDTH HEIGHT BAND GAP
"""
import sys

from PIL import ImageGrab


def main(arguments):
    if len(arguments) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    display = arguments[0]
    x, y, width, height, band, gap = (int(value) for value in arguments[1:])
    picture = ImageGrab.grab(xdisplay=display).convert("L").crop((x, y, x + width, y + height))
    pixels = picture.load()
    top = height - band
    text = sum(1 for row in range(top) for column in range(width) if pixels[column, row] < 110)
    inked = [any(pixels[column, row] < 110 for row in range(max(top, 0), height)) for column in range(width)]
    runs, blank = [], gap
    for column in range(width):
        if inked[column]:
            if blank >= gap:
                runs.append([column, column])
            runs[-1][1] = column
            blank = 0
        else:
            blank += 1
    print("text %d" % text)
    print("labels %d" % len(runs))
    for first, last in runs:
        rows = [row for row in range(max(top, 0), height)
                if any(pixels[column, row] < 110 for column in range(first, last + 1))]
        print("label %d %d" % ((first + last) // 2, (rows[0] + rows[-1]) // 2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
