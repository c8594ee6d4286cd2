"""A gallery of thumbnails: zubphoto against Pillow, time and PSNR.

Makes 24 JPEG photos of 12 to 24 megapixels in a temporary folder (soft
shading under fine detail and noise, landscape and portrait), then turns
each into a thumbnail inside 200 x 200 in one tkinter process, these ways:

  zubphoto   tkinter.PhotoImage(file=...) through Tk and Img's JPEG reader,
             then zubphoto.fit
  zubphoto.open   zubphoto.open(path, fit=...), one file at a time:
             zubjpeg's decode reduced in the DCT by as much as the averaged
             reduction allows, then that reduction (one call: its time is
             all under load)
  zubphoto.open_all   zubphoto.open_all(paths, fit=...), the whole gallery
             in one call, as a gallery program opens it: the same reads,
             the files decoded several at once in zubjpeg's threads (the
             machine's processors, at most 8), each photo filled and
             reduced in tkinter's thread
  Pillow     Image.open, Image.thumbnail (which lets the JPEG decoder
             shrink by 1/2, 1/4 or 1/8 first), then ImageTk.PhotoImage
  Pillow, whole decode   the same with reducing_gap=None: the whole photo
             decoded, as Tk and Img decode it, then one bicubic reduction

Times are medians over runs in which the ways take turns to go first,
loading and reducing apart; the target is zubphoto.open_all at or under
0.6 of Pillow's total (one file at a time, zubphoto.open is given beside
it). PSNR
is each thumbnail's against a filtered reduction of the same photo to the
same size (Pillow's box filter over the fully decoded photo).

/usr/bin/python3 gallery.py [runs]   (zubphoto on PYTHONPATH)
"""

import math
import os
import statistics
import sys
import tempfile
import time
import tkinter

from PIL import Image, ImageChops, ImageStat, ImageTk

import zubphoto

BOX = 200
# The most zubphoto.open_all's time should be of Pillow's.
TARGET = 0.6
# Width x height of the 24 photos: 12 to 24 megapixels, a third portrait.
SIZES = [(4000 + 72 * n, 3000 + 54 * n) if n % 3 else (3000 + 54 * n, 4000 + 72 * n)
         for n in range(24)]


# A fine diagonal pattern of period 3, the detail that a thumbnail must
# average away, in a block that tiles a photo.
PATTERN = Image.frombytes("L", (768, 768), bytes(
    200 if (x - y) % 3 == 0 else 60 for y in range(768) for x in range(768)))


def make_photo(path, width, height, seed):
    """A JPEG with detail at every scale: shading, the fine pattern and
    noise, in three channels that differ."""
    noise = Image.effect_noise((width, height), 24 + seed % 5)
    shade = Image.radial_gradient("L").resize((width, height), Image.Resampling.BILINEAR)
    ramp = Image.linear_gradient("L").rotate(15 * seed).resize((width, height))
    pattern = Image.new("L", (width, height))
    for top in range(0, height, PATTERN.height):
        for left in range(0, width, PATTERN.width):
            pattern.paste(PATTERN, (left, top))
    red = ImageChops.add(ImageChops.multiply(shade, noise), pattern, scale=1.6)
    green = ImageChops.blend(ramp, noise, 0.4)
    blue = ImageChops.blend(shade, pattern, 0.5)
    Image.merge("RGB", (red, green, blue)).save(path, quality=90)


def psnr(image, reference):
    squares = [rms * rms for rms in ImageStat.Stat(ImageChops.difference(image, reference)).rms]
    mean = sum(squares) / len(squares)
    return math.inf if mean == 0 else 10 * math.log10(255 ** 2 / mean)


def zubphoto_thumbnail(root, path, folder):
    start = time.perf_counter()
    photo = tkinter.PhotoImage(master=root, file=path)
    loaded = time.perf_counter()
    thumbnail = zubphoto.fit(photo, BOX, BOX)
    done = time.perf_counter()
    del photo
    return loaded - start, done - loaded, lambda: photo_as_image(thumbnail, folder)


def zubphoto_open(root, path, folder):
    start = time.perf_counter()
    thumbnail = zubphoto.open(path, fit=(BOX, BOX), master=root)
    done = time.perf_counter()
    return done - start, 0.0, lambda: photo_as_image(thumbnail, folder)


def pillow_thumbnail(root, path, folder, reducing_gap=2.0):
    start = time.perf_counter()
    with Image.open(path) as image:
        if reducing_gap is not None:
            # What thumbnail() asks of the decoder, made apart to be timed.
            image.draft(None, (int(BOX * reducing_gap), int(BOX * reducing_gap)))
        image.load()
        loaded = time.perf_counter()
        image.thumbnail((BOX, BOX), reducing_gap=reducing_gap)
        thumbnail = ImageTk.PhotoImage(image, master=root)
    done = time.perf_counter()
    del thumbnail
    return loaded - start, done - loaded, lambda: image


def one_at_a_time(make):
    """A way that makes each thumbnail by itself, over the whole gallery:
    its load and reduce times summed, and each result."""
    def gallery(root, paths, folder):
        load = reduce = 0.0
        results = []
        for path in paths:
            loaded, reduced, result = make(root, path, folder)
            load += loaded
            reduce += reduced
            results.append(result)
        return load, reduce, results
    return gallery


def zubphoto_open_all(root, paths, folder):
    start = time.perf_counter()
    thumbnails = zubphoto.open_all(paths, fit=(BOX, BOX), master=root)
    done = time.perf_counter()
    return done - start, 0.0, [lambda photo=photo: photo_as_image(photo, folder)
                               for photo in thumbnails]


TOOLS = {
    "zubphoto": one_at_a_time(zubphoto_thumbnail),
    "zubphoto.open": one_at_a_time(zubphoto_open),
    "zubphoto.open_all": zubphoto_open_all,
    "Pillow": one_at_a_time(pillow_thumbnail),
    "Pillow, whole decode": one_at_a_time(lambda root, path, folder: pillow_thumbnail(
        root, path, folder, reducing_gap=None)),
}


def photo_as_image(photo, folder):
    """The pixels of a Tk photo as a Pillow image, through a PPM file."""
    path = os.path.join(folder, "thumbnail.ppm")
    photo.write(path, format="ppm")
    with Image.open(path) as image:
        return image.convert("RGB")


def reference(path, size):
    with Image.open(path) as image:
        return image.convert("RGB").resize(size, Image.Resampling.BOX)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    root = tkinter.Tk()
    root.withdraw()
    root.tk.call("package", "require", "img::jpeg")
    zubphoto.load(root)
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for number, (width, height) in enumerate(SIZES):
            path = os.path.join(folder, f"photo{number:02}.jpg")
            make_photo(path, width, height, number)
            paths.append(path)

        totals = {tool: ([], []) for tool in TOOLS}
        quality = {tool: [] for tool in TOOLS}
        for run in range(runs):
            # Which goes first changes from run to run.
            shift = run % len(TOOLS)
            for tool in list(TOOLS)[shift:] + list(TOOLS)[:shift]:
                load, reduce, results = TOOLS[tool](root, paths, folder)
                totals[tool][0].append(load)
                totals[tool][1].append(reduce)
                if run == 0:
                    for path, result in zip(paths, results):
                        image = result()
                        quality[tool].append(psnr(image, reference(path, image.size)))
                del results

    megapixels = sum(width * height for width, height in SIZES) / 1e6
    print(f"A gallery of {len(SIZES)} JPEG photos, {megapixels:.0f} megapixels in all "
          f"(12 to 24 each), to thumbnails inside {BOX} x {BOX}; Pillow {Image.__version__}; "
          f"median of {runs} runs, in s")
    print(f"{'':<21} {'load':>8} {'reduce':>8} {'total':>8} {'spread':>13} {'load share':>11} "
          f"{'PSNR dB (mean, min)':>20}")
    medians = {}
    for tool, (loads, reduces) in totals.items():
        load, reduce = statistics.median(loads), statistics.median(reduces)
        sums = [a + b for a, b in zip(loads, reduces)]
        total = statistics.median(sums)
        medians[tool] = total
        spread = f"{min(sums):.2f}-{max(sums):.2f}"
        print(f"{tool:<21} {load:8.2f} {reduce:8.2f} {total:8.2f} {spread:>13} {load / total:10.0%} "
              f"{statistics.mean(quality[tool]):13.1f} {min(quality[tool]):6.1f}")
    for ours in "zubphoto", "zubphoto.open", "zubphoto.open_all":
        for other in "Pillow", "Pillow, whole decode":
            print(f"{ours} / {other} total: {medians[ours] / medians[other]:.2f}")
    print(f"target: zubphoto.open_all / Pillow at most {TARGET}: "
          f"{medians['zubphoto.open_all'] / medians['Pillow']:.2f}")
    print("  load: zubphoto: Tk and Img decode the whole JPEG; zubphoto.open (one file at a")
    print("        time) and zubphoto.open_all (the gallery in one call, decoded in threads):")
    print("        all of it; Pillow: the decoder's own reduction by 1/2, 1/4 or 1/8 that")
    print("        thumbnail() asks for; whole decode: none")
    print("  reduce: zubphoto.fit; Pillow: thumbnail() of what is loaded + ImageTk.PhotoImage")


if __name__ == "__main__":
    main()
