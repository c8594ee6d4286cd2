"""zubphoto against Pillow and ImageTk in one tkinter process.

Each operation makes a new PhotoImage from an opaque photo: zubphoto.copy
of the source photo, against Pillow's nearest equivalent on the same pixels
plus ImageTk.PhotoImage of its result, as a Tkinter program would do it
today. Interleaved rounds after one warm-up round; medians.

/usr/bin/python3 tkinter_pillow.py [side] [runs]   (zubphoto on PYTHONPATH)
"""

import statistics
import sys
import time
import tkinter

from PIL import Image, ImageTk

import pillow
import zubphoto

# The most each zubphoto / Pillow+ImageTk ratio should be.
TARGET = 0.8

# The options of zubphoto.copy for each of Pillow's operations in pillow.py.
OPTIONS = {
    "rotate 90": {"rotate": 90},
    "rotate 180": {"rotate": 180},
    "gray": {"gray": True},
    "bw": {"bw": True},
    "scale 50": {"scale": 50},
    "scale 75": {"scale": 75},
    "scale 200": {"scale": 200},
}
PILLOW = {label: (operation, name) for label, _, operation, name in pillow.OPERATIONS}


def pattern_image(side):
    """An opaque side x side image of varied colours, tiled from a 256 x 256
    pattern so that no two neighbours are alike (that of commands.tcl); RGB,
    as Pillow opens an image without alpha."""
    tile = Image.frombytes("RGB", (256, 256), bytes(
        channel for y in range(256) for x in range(256)
        for channel in (x, (x * y + 7 * y) & 255, (13 * x + 29 * y) & 255)))
    image = Image.new("RGB", (side, side))
    for top in range(0, side, 256):
        for left in range(0, side, 256):
            image.paste(tile, (left, top))
    return image


def zubphoto_run(photo, options):
    start = time.perf_counter()
    made = zubphoto.copy(photo, **options)
    seconds = time.perf_counter() - start
    return seconds, (made.width(), made.height())


def pillow_run(image, operation):
    start = time.perf_counter()
    made = ImageTk.PhotoImage(operation(image))
    seconds = time.perf_counter() - start
    return seconds, (made.width(), made.height())


def main():
    side = int(sys.argv[1]) if len(sys.argv) > 1 else 2048
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    root = tkinter.Tk()
    root.withdraw()
    image = pattern_image(side)
    source = ImageTk.PhotoImage(image)
    photo = tkinter.PhotoImage(master=root)
    photo.tk.call(photo.name, "copy", str(source))
    del source
    zubphoto.load(root)

    times = {label: ([], []) for label in OPTIONS}
    for round_number in range(runs + 1):
        for label, options in OPTIONS.items():
            operation = PILLOW[label][0]
            # Which goes first changes from round to round, so that neither
            # always finds the other's freed memory.
            if round_number % 2:
                pillow_time, pillow_size = pillow_run(image, operation)
                ours, our_size = zubphoto_run(photo, options)
            else:
                ours, our_size = zubphoto_run(photo, options)
                pillow_time, pillow_size = pillow_run(image, operation)
            if our_size != pillow_size:
                sys.exit(f"tkinter_pillow.py: {label}: zubphoto made {our_size}, "
                         f"Pillow {pillow_size}")
            if round_number > 0:
                times[label][0].append(ours * 1e3)
                times[label][1].append(pillow_time * 1e3)

    print(f"A new PhotoImage from an opaque {side} x {side} photo: zubphoto.copy against "
          f"Pillow {Image.__version__} on the same pixels in RGB mode + ImageTk.PhotoImage; "
          f"median of {runs} interleaved runs, in ms")
    print(f"{'operation':<11} {'Pillow':<24} {'zubphoto':>9} {'Pillow+ImageTk':>15}"
          f" {'zubphoto / Pillow+ImageTk':>26} {'at most':>8}")
    for label, (ours, theirs) in times.items():
        ours_ms = statistics.median(ours)
        theirs_ms = statistics.median(theirs)
        ratio = ours_ms / theirs_ms
        over = "  over" if ratio > TARGET else ""
        print(f"{label:<11} {PILLOW[label][1]:<24} {ours_ms:9.2f} {theirs_ms:15.2f}"
              f" {ratio:26.2f} {TARGET:8.2f}{over}")


if __name__ == "__main__":
    main()
