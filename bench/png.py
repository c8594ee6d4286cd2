"""PNG read and written: the zubpng photo format (into and out of Tk photos,
through tkinter) against Tk's own png format (and, for writing, Tk's png
followed by the tool's optipng -zc7 -zm8 -zs0 -f5), libvips (its pngload
and pngsave at their defaults, called in this same process through ctypes)
and ImageMagick's convert (a process each time, whose start is timed alone
beside), on the same real-size photos: seconds (the median of several
interleaved runs, with their spread), each as a ratio to libvips in the
same run, and the size of each file written against ImageMagick's default
PNG. The photos are made here, in a temporary folder: camera-like shading
under fine detail and noise (as fit.py makes them, through a JPEG of
quality 90, as a camera gives them), and the same blurred a little (a
photo of little noise), of 6000 x 4000 pixels by default. Each file
zubpng writes is read back by Pillow and compared with the source, pixel
for pixel.

/usr/bin/python3 png.py [runs [width height]]   (default: 5, 6000 4000),
under a display, the package found through TCLLIBPATH; ImageMagick,
optipng and libvips42 installed.
"""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tkinter
from typing import Callable

from PIL import Image, ImageFilter

from fit import make_photo
from webp import load_vips, vips_image
from webp import vips_read as read_into_memory

OPTIPNG = ["optipng", "-quiet", "-zc7", "-zm8", "-zs0", "-f5"]


def load_png_vips() -> ctypes.CDLL:
    vips = load_vips()
    vips.vips_pngsave.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    return vips


def vips_read(vips: ctypes.CDLL, file: str) -> None:
    read_into_memory(vips, [file])


def vips_write(vips: ctypes.CDLL, image: int, output: str) -> None:
    if vips.vips_pngsave(image, output.encode(), None) != 0:
        raise SystemExit(f"png.py: libvips cannot write {output}")


def tk_read(root: tkinter.Tk, file: str, format: str) -> None:
    photo = root.tk.call("image", "create", "photo", "-file", file, "-format", format)
    root.tk.call("image", "delete", photo)


def tk_write(root: tkinter.Tk, photo: str, output: str, format: str) -> None:
    root.tk.call(photo, "write", output, "-format", format)


def tk_optipng_write(root: tkinter.Tk, photo: str, output: str) -> None:
    plain = output + ".tk.png"
    root.tk.call(photo, "write", plain, "-format", "png")
    if os.path.exists(output):
        os.remove(output)
    subprocess.run([*OPTIPNG, "-out", output, "--", plain], check=True)
    os.remove(plain)


def run(command: list[str]) -> None:
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def timed(runs: int, sides: dict[str, Callable[[], None]]) -> dict[str, list[float]]:
    times: dict[str, list[float]] = {side: [] for side in sides}
    for _ in range(runs):
        for side, work in sides.items():
            start = time.perf_counter()
            work()
            times[side].append(time.perf_counter() - start)
    return times


def report(title: str, times: dict[str, list[float]], sizes: dict[str, int] | None = None,
           reference: str = "") -> None:
    base = statistics.median(times["libvips"])
    print(f"  {title}")
    for side, values in times.items():
        median = statistics.median(values)
        line = (f"    {side:<22} {median:7.3f} s ({min(values):.3f}-{max(values):.3f})"
                f"  / libvips {median / base:5.2f}")
        if sizes and side in sizes:
            line += f"  {sizes[side]:>10} bytes, {sizes[side] / sizes[reference]:5.3f} of {reference}'s"
        print(line)


def main() -> None:
    arguments = [int(argument) for argument in sys.argv[1:]]
    runs = arguments[0] if arguments else 5
    width, height = arguments[1:3] if len(arguments) >= 3 else (6000, 4000)
    convert = shutil.which("convert-im6.q16") or "convert"
    root = tkinter.Tk()
    root.withdraw()
    root.tk.call("package", "require", "zubphoto::png")
    vips = load_png_vips()
    with tempfile.TemporaryDirectory() as folder:
        camera = os.path.join(folder, "camera.jpg")
        make_photo(camera, width, height, 7, False)
        sources = {"camera": os.path.join(folder, "camera.ppm"),
                   "smooth": os.path.join(folder, "smooth.ppm")}
        with Image.open(camera) as photo:
            photo.save(sources["camera"])
            photo.filter(ImageFilter.GaussianBlur(1.2)).save(sources["smooth"])
        print(f"photos of {width} x {height}, {runs} runs each, interleaved; seconds (median, spread)")
        start = time.perf_counter()
        for _ in range(runs):
            run([convert, "-version"])
        print(f"  (convert's start alone: {(time.perf_counter() - start) / runs:.3f} s)")
        for name, ppm in sources.items():
            png = os.path.join(folder, f"{name}.png")
            run([convert, ppm, png])
            photo = root.tk.call("image", "create", "photo", "-file", ppm)
            image = vips_image(vips, ppm)
            outputs = {side: os.path.join(folder, f"{name}-{side}.png")
                       for side in ("zubpng", "zubpng -optimize 1", "Tk png + optipng",
                                    "libvips", "ImageMagick")}
            print(f"{name} ({os.path.getsize(png)} bytes as ImageMagick's PNG)")
            report("read into memory (a Tk photo, libvips' memory, convert to null:)",
                   timed(runs, {
                       "zubpng": lambda: tk_read(root, png, "zubpng"),
                       "Tk png": lambda: tk_read(root, png, "png"),
                       "libvips": lambda: vips_read(vips, png),
                       "ImageMagick": lambda: run([convert, png, "null:"]),
                   }))
            writes = {
                "zubpng": lambda: tk_write(root, photo, outputs["zubpng"], "zubpng"),
                "Tk png + optipng": lambda: tk_optipng_write(root, photo,
                                                             outputs["Tk png + optipng"]),
                "libvips": lambda: vips_write(vips, image, outputs["libvips"]),
                "ImageMagick": lambda: run([convert, ppm, outputs["ImageMagick"]]),
            }
            times = timed(runs, writes)
            # The strongest choice costs many times the rest: one run.
            times["zubpng -optimize 1"] = timed(1, {"once": lambda: tk_write(
                root, photo, outputs["zubpng -optimize 1"], "zubpng -optimize 1")})["once"]
            sizes = {side: os.path.getsize(file) for side, file in outputs.items()}
            report("written from memory (ImageMagick's from the PPM, with its read and start)",
                   times, sizes, "ImageMagick")
            with Image.open(ppm) as source:
                expected = source.tobytes()
            for side in ("zubpng", "zubpng -optimize 1"):
                with Image.open(outputs[side]) as written:
                    same = written.convert("RGB").tobytes() == expected
                print(f"    {side} read back by Pillow: {'the same pixels' if same else 'DIFFERENT'}")
            vips.g_object_unref(image)
            root.tk.call("image", "delete", photo)


if __name__ == "__main__":
    main()
