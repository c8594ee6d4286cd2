"""WebP read and written: the zubwebp photo format (into and out of Tk
photos, through tkinter) against libvips (its webpload and webpsave, called
in this same process through ctypes), on the same files: files per second,
the median of several interleaved runs, and each as a ratio to libvips in
the same run. Both sides decode and encode with the same libwebp: what
differs is what each does around it. The photos are made here, in a
temporary folder: 1920 x 1080 shading under fine detail and noise (as
fit.py makes them), as lossy WebP of quality 75 and as lossless WebP
(cwebp); the writes are of the same qualities. libvips decodes each file
into memory (vips_image_write_to_memory), as a read into a photo does.

/usr/bin/python3 webp.py [photos] [runs]   (default: 8, 5), under a display,
the package found through TCLLIBPATH; cwebp and libvips42 installed.
"""

import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time
import tkinter

from fit import make_photo

WIDTH, HEIGHT = 1920, 1080
QUALITY = 75


def load_vips() -> ctypes.CDLL:
    vips = ctypes.CDLL(ctypes.util.find_library("vips") or "libvips.so.42")
    vips.vips_init.argtypes = [ctypes.c_char_p]
    vips.vips_image_new_from_file.restype = ctypes.c_void_p
    vips.vips_image_write_to_memory.restype = ctypes.c_void_p
    vips.vips_image_write_to_memory.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
    vips.vips_webpsave.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    vips.g_object_unref.argtypes = [ctypes.c_void_p]
    vips.g_free.argtypes = [ctypes.c_void_p]
    vips.vips_image_copy_memory.restype = ctypes.c_void_p
    vips.vips_image_copy_memory.argtypes = [ctypes.c_void_p]
    if vips.vips_init(b"webp.py") != 0:
        raise SystemExit("webp.py: libvips does not start")
    # Every read decodes anew.
    vips.vips_cache_set_max(0)
    return vips


def vips_read(vips: ctypes.CDLL, files: list[str]) -> None:
    for file in files:
        image = vips.vips_image_new_from_file(file.encode(), None)
        if not image:
            raise SystemExit(f"webp.py: libvips cannot read {file}")
        size = ctypes.c_size_t()
        pixels = vips.vips_image_write_to_memory(image, ctypes.byref(size))
        vips.g_free(pixels)
        vips.g_object_unref(image)


def vips_image(vips: ctypes.CDLL, file: str) -> int:
    loaded = vips.vips_image_new_from_file(file.encode(), None)
    image = vips.vips_image_copy_memory(loaded)
    vips.g_object_unref(loaded)
    return image


def vips_write(vips: ctypes.CDLL, image: int, outputs: list[str], lossless: bool) -> None:
    for output in outputs:
        if lossless:
            status = vips.vips_webpsave(image, output.encode(), b"lossless", ctypes.c_int(1), None)
        else:
            status = vips.vips_webpsave(image, output.encode(), b"Q", ctypes.c_int(QUALITY), None)
        if status != 0:
            raise SystemExit(f"webp.py: libvips cannot write {output}")


def ours_read(root: tkinter.Tk, files: list[str]) -> None:
    for file in files:
        photo = root.tk.call("image", "create", "photo", "-file", file, "-format", "zubwebp")
        root.tk.call("image", "delete", photo)


def ours_write(root: tkinter.Tk, photo: str, outputs: list[str], lossless: bool) -> None:
    format = "zubwebp -lossless 1" if lossless else f"zubwebp -quality {QUALITY}"
    for output in outputs:
        root.tk.call(photo, "write", output, "-format", format)


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tkinter.Tk()
    root.withdraw()
    root.tk.call("package", "require", "zubphoto::webp")
    vips = load_vips()
    with tempfile.TemporaryDirectory() as folder:
        sets: dict[str, list[str]] = {"lossy": [], "lossless": []}
        for index in range(count):
            png = os.path.join(folder, f"photo{index}.png")
            make_photo(png, WIDTH, HEIGHT, index)
            for kind, options in ("lossy", ["-q", str(QUALITY)]), ("lossless", ["-lossless"]):
                webp = os.path.join(folder, f"{kind}{index}.webp")
                subprocess.run(["cwebp", "-quiet", *options, png, "-o", webp], check=True)
                sets[kind].append(webp)
        source = os.path.join(folder, "photo0.png")
        photo = root.tk.call("image", "create", "photo", "-file", source)
        image = vips_image(vips, source)
        outputs = [os.path.join(folder, f"out{index}.webp") for index in range(count)]
        cases = {
            "read lossy": (lambda: ours_read(root, sets["lossy"]),
                           lambda: vips_read(vips, sets["lossy"])),
            "read lossless": (lambda: ours_read(root, sets["lossless"]),
                              lambda: vips_read(vips, sets["lossless"])),
            f"write lossy q{QUALITY}": (lambda: ours_write(root, photo, outputs, False),
                                        lambda: vips_write(vips, image, outputs, False)),
            "write lossless": (lambda: ours_write(root, photo, outputs, True),
                               lambda: vips_write(vips, image, outputs, True)),
        }
        print(f"{count} photos of {WIDTH} x {HEIGHT}, {runs} runs each, interleaved; files/s (median)")
        for name, (ours, theirs) in cases.items():
            times: dict[str, list[float]] = {"zubwebp": [], "libvips": []}
            for _ in range(runs):
                for side, work in ("zubwebp", ours), ("libvips", theirs):
                    start = time.perf_counter()
                    work()
                    times[side].append(time.perf_counter() - start)
            rates = {side: count / statistics.median(values) for side, values in times.items()}
            spread = {side: (count / max(values), count / min(values)) for side, values in times.items()}
            print(f"  {name:<18} zubwebp {rates['zubwebp']:6.2f} ({spread['zubwebp'][0]:.2f}-"
                  f"{spread['zubwebp'][1]:.2f})  libvips {rates['libvips']:6.2f} "
                  f"({spread['libvips'][0]:.2f}-{spread['libvips'][1]:.2f})  "
                  f"ratio {rates['zubwebp'] / rates['libvips']:5.2f}")
        vips.g_object_unref(image)
        root.tk.call("image", "delete", photo)


if __name__ == "__main__":
    main()
