"""Reading and writing BMP: the zubbmp format (reading) and Img's bmp
(writing) in Tk against libvips (through its ImageMagick loader and saver,
all it has for BMP) and Pillow, each in this one process, on the same
files: files per second, the median of several interleaved runs. The files
are made here by ImageMagick from one varied 1920 x 1080 photo, in a
temporary folder: a version 5 header of 32 bits with alpha masks, 24 bits
under an info header, 8 bits through a palette, and RLE8. libvips is called
through ctypes, as pyvips would, and made to read every pixel (vips_avg).

/usr/bin/python3 bmp.py [runs]   (default: 7), under a display, the
package found through TCLLIBPATH.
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

WIDTH, HEIGHT = 1920, 1080
FILES_PER_KIND = 8
KINDS = {
    "v5 32-bit alpha": [],
    "info 24-bit": ["BMP3:"],
    "8-bit palette": ["-colors", "200", "-compress", "None", "BMP3:"],
    "RLE8": ["-colors", "200", "-compress", "RLE", "BMP3:"],
}
MAGICK = "/usr/bin/convert"


def make_files(folder: str) -> dict[str, list[str]]:
    source = os.path.join(folder, "source.png")
    subprocess.run([MAGICK, "-size", f"{WIDTH}x{HEIGHT}", "plasma:fractal", "-seed", "3",
                    "(", "-size", f"{WIDTH}x{HEIGHT}", "gradient:white-black", ")",
                    "-alpha", "off", "-compose", "copy_opacity", "-composite", source],
                   check=True)
    files = {}
    for number, (kind, options) in enumerate(KINDS.items()):
        first = os.path.join(folder, f"kind{number}-0.bmp")
        prefix = options[-1] if options and options[-1].endswith(":") else ""
        settings = options[:-1] if prefix else options
        if kind != "v5 32-bit alpha":
            settings = ["-alpha", "off", *settings]
        subprocess.run([MAGICK, source, *settings, prefix + first], check=True)
        copies = [first]
        for copy in range(1, FILES_PER_KIND):
            copies.append(os.path.join(folder, f"kind{number}-{copy}.bmp"))
            shutil.copyfile(first, copies[-1])
        files[kind] = copies
    return files


class Vips:
    """The few calls of libvips that a read and a write need."""

    def __init__(self) -> None:
        self.lib = ctypes.CDLL("libvips.so.42")
        self.gobject = ctypes.CDLL("libgobject-2.0.so.0")
        self.lib.vips_init.argtypes = [ctypes.c_char_p]
        self.lib.vips_image_new_from_file.restype = ctypes.c_void_p
        self.lib.vips_image_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        self.lib.vips_avg.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double),
                                      ctypes.c_void_p]
        self.lib.vips_image_write_to_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                      ctypes.c_void_p]
        self.lib.vips_cache_set_max.argtypes = [ctypes.c_int]
        self.gobject.g_object_unref.argtypes = [ctypes.c_void_p]
        if self.lib.vips_init(b"bmp-bench") != 0:
            raise SystemExit("bmp.py: libvips did not start")
        # Each read is a read, not a hit in libvips' operation cache.
        self.lib.vips_cache_set_max(0)

    def load(self, path: str) -> int:
        image = self.lib.vips_image_new_from_file(path.encode(), None)
        if not image:
            raise SystemExit(f"bmp.py: libvips cannot read {path}")
        return image

    def read(self, path: str) -> None:
        image = self.load(path)
        mean = ctypes.c_double()
        status = self.lib.vips_avg(image, ctypes.byref(mean), None)
        self.gobject.g_object_unref(image)
        if status != 0:
            raise SystemExit(f"bmp.py: libvips cannot decode {path}")

    def write(self, image: int, path: str) -> None:
        if self.lib.vips_image_write_to_file(image, path.encode(), None) != 0:
            raise SystemExit(f"bmp.py: libvips cannot write {path}")


def files_per_second(run, paths: list[str]) -> float:
    start = time.perf_counter()
    for path in paths:
        run(path)
    return len(paths) / (time.perf_counter() - start)


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    from PIL import Image

    root = tkinter.Tk()
    root.withdraw()
    tk = root.tk
    tk.call("package", "require", "zubphoto::bmp")
    tk.call("package", "require", "img::bmp")
    vips = Vips()

    def zubbmp(path: str) -> None:
        tk.call("image", "delete", tk.call("image", "create", "photo", "-file", path,
                                           "-format", "zubbmp"))

    def pillow(path: str) -> None:
        with Image.open(path) as image:
            image.load()

    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder)
        readers = {"zubbmp": zubbmp, "libvips": vips.read, "Pillow": pillow}
        rates: dict[tuple[str, str], list[float]] = {}
        for round_ in range(runs + 1):
            for kind, paths in files.items():
                for name, reader in readers.items():
                    rate = files_per_second(reader, paths)
                    if round_ > 0:  # the first round warms the caches
                        rates.setdefault((kind, name), []).append(rate)
        print(f"== Reading {FILES_PER_KIND} BMP files of {WIDTH} x {HEIGHT}: files per second,"
              f" median of {runs} interleaved runs (spread), and zubbmp / the other")
        for kind in files:
            zub = statistics.median(rates[(kind, "zubbmp")])
            line = [f"  {kind:<16}"]
            for name in readers:
                values = rates[(kind, name)]
                median = statistics.median(values)
                line.append(f"{name} {median:7.1f} ({min(values):.1f}-{max(values):.1f})")
                if name != "zubbmp":
                    line.append(f"x{zub / median:.2f}")
            print("  ".join(line))

        # Writing: Img's bmp (24 bits) from a photo, libvips' magicksave and
        # Pillow's save from an image in memory, of the same 24-bit pixels.
        source = files["info 24-bit"][0]
        photo = tk.call("image", "create", "photo", "-file", source, "-format", "zubbmp")
        vips_image = vips.load(source)
        pillow_image = Image.open(source)
        pillow_image.load()
        out = [os.path.join(folder, f"out{n}.bmp") for n in range(FILES_PER_KIND)]
        writers = {
            "Img bmp": lambda path: tk.call(photo, "write", path, "-format", "bmp"),
            "libvips": lambda path: vips.write(vips_image, path),
            "Pillow": lambda path: pillow_image.save(path),
        }
        written: dict[str, list[float]] = {}
        for round_ in range(runs + 1):
            for name, writer in writers.items():
                rate = files_per_second(writer, out)
                if round_ > 0:
                    written.setdefault(name, []).append(rate)
        print(f"== Writing {FILES_PER_KIND} 24-bit BMP files of {WIDTH} x {HEIGHT}:"
              " files per second, median (spread)")
        for name, values in written.items():
            print(f"  {name:<8} {statistics.median(values):7.1f}"
                  f" ({min(values):.1f}-{max(values):.1f})")
        vips.gobject.g_object_unref(vips_image)


if __name__ == "__main__":
    main()
