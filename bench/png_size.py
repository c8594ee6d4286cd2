"""PNG files of bin/zubphoto against ImageMagick's for the same pixels: each
photo made here (a camera-like photo of shading, fine detail and noise; a
smooth gradient; a drawing of flat colours with transparency), written as
PNG by bin/zubphoto from a lossless source and by ImageMagick's convert
from the same source with its defaults; and the camera photo's gray
result (-gray 1), which ImageMagick writes from a PPM of the same pixels:
the sizes and zubphoto / IM, and the seconds each took.

/usr/bin/python3 png_size.py   under a display, the package found through
TCLLIBPATH.
"""

import os
import shutil
import subprocess
import tempfile
import time

import numpy
from PIL import Image, ImageDraw

from fit import make_photo

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "bin", "zubphoto")


def photos(folder: str) -> list[tuple[str, list[str], str]]:
    """Each case: the source, the tool's options, and ImageMagick's source
    of the pixels the tool writes."""
    camera = os.path.join(folder, "camera.jpg")
    make_photo(camera, 2048, 1536, 7)
    Image.open(camera).save(os.path.join(folder, "camera.ppm"))
    y, x = numpy.mgrid[0:1200, 0:1600]
    gradient = numpy.stack([x * 255 // 1600, y * 255 // 1200, (x + y) * 255 // 2800], axis=2)
    Image.fromarray(gradient.astype(numpy.uint8)).save(os.path.join(folder, "gradient.ppm"))
    drawing = Image.new("RGBA", (1200, 900), (0, 0, 0, 0))
    pen = ImageDraw.Draw(drawing)
    for index in range(40):
        pen.ellipse([index * 25, index * 15, index * 25 + 300, index * 15 + 200],
                    fill=((index * 53) % 256, (index * 97) % 256, (index * 31) % 256, 255))
    drawing.save(os.path.join(folder, "drawing.png"))
    cases = [(os.path.join(folder, name), [], os.path.join(folder, name))
             for name in ("camera.ppm", "gradient.ppm", "drawing.png")]
    gray = os.path.join(folder, "camera-gray.ppm")
    subprocess.run([TOOL, cases[0][0], gray, "-gray", "1"], check=True)
    return cases + [(cases[0][0], ["-gray", "1"], gray)]


def timed(command: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start


def main() -> None:
    convert = shutil.which("convert-im6.q16") or "convert"
    with tempfile.TemporaryDirectory() as scratch:
        print(f"{'photo':<14} {'zubphoto':>10} {'ImageMagick':>12} {'ratio':>6}   seconds (zubphoto, IM)")
        for source, options, same_pixels in photos(scratch):
            name = os.path.splitext(os.path.basename(same_pixels))[0]
            ours = os.path.join(scratch, name + ".zubphoto.png")
            theirs = os.path.join(scratch, name + ".im.png")
            our_time = timed([TOOL, source, ours, *options])
            their_time = timed([convert, same_pixels, theirs])
            ours_size, theirs_size = os.path.getsize(ours), os.path.getsize(theirs)
            print(f"{name:<14} {ours_size:>10} {theirs_size:>12} {ours_size / theirs_size:>6.3f}"
                  f"   {our_time:.2f}, {their_time:.2f}")


if __name__ == "__main__":
    main()
