"""zubphoto.open and open_all against the formats' own reads: the format of
each file told as the programs tell it, JPEG whole, reduced and in
threads, PNG, BMP, WebP, HEIC and AVIF, and what a file that cannot be
read gives."""

import os
import re
import shutil
import struct
import subprocess
import tkinter
import unittest

import zubphoto
from helper import (HOSTILE_NAMES, RootTest, card_photo, colour_photo, has_package, photo_names, pixels_of,
                    psnr_against_area_mean, state)
from zubphoto import _reading

try:
    from PIL import Image
except ImportError:
    Image = None


def write(path, data):
    with open(path, "wb") as stream:
        stream.write(data)
    return str(path)


def bmp_with_alpha():
    """A 2 x 1 BMP of a version 5 header, 32 bits with red, green, blue and
    alpha masks: the first pixel opaque, the second transparent."""
    header = struct.pack("<IiiHHIIiiII4I", 124, 2, 1, 1, 32, 3, 8, 2835, 2835, 0, 0,
                         0xFF0000, 0xFF00, 0xFF, 0xFF000000).ljust(124, b"\0")
    pixels = bytes([30, 20, 10, 255, 60, 50, 40, 0])
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + pixels


def mean_difference(photo, image):
    """The mean difference of a photo's channels from a Pillow RGB image's."""
    total = 0
    for y in range(image.height):
        for x in range(image.width):
            total += sum(abs(a - b) for a, b in zip(photo.get(x, y), image.getpixel((x, y))))
    return total / (3 * image.width * image.height)


class OpenTest(RootTest):
    def jpeg(self, photo, name, quality=95):
        self.require("zubphoto::jpeg")
        path = str(self.scratch / name)
        photo.write(path, format=f"zubjpeg -quality {quality}")
        return path

    def test_a_fitted_jpeg_is_read_reduced_and_averaged(self):
        card = self.jpeg(card_photo(self.root, 384, 256), "card.jpg")
        whole = tkinter.PhotoImage(master=self.root)
        whole.tk.call(whole, "read", card, "-format", "zubjpeg")
        self.assertEqual(state(zubphoto.open(card)), state(whole))
        fitted = zubphoto.open(card, fit=(48, 48), master=self.root)
        self.assertIsInstance(fitted, tkinter.PhotoImage)
        self.assertEqual((fitted.width(), fitted.height()), (48, 32))
        self.assertGreaterEqual(psnr_against_area_mean(fitted, 384, 256), 36)
        # Decoded at 1/4: the fit of a quarter.
        quarter = tkinter.PhotoImage(master=self.root)
        quarter.tk.call(quarter, "read", card, "-format", "zubjpeg -scale 1/4")
        self.assertEqual(pixels_of(fitted), pixels_of(zubphoto.fit(quarter, 48, 48)))

    def test_webp_whole_and_fitted(self):
        self.require("zubphoto::webp")
        # Lossless: the file holds the card's very pixels, under any name.
        path = str(self.scratch / "card.image")
        card = card_photo(self.root, 96, 64)
        card.write(path, format="zubwebp -lossless 1")
        self.assertEqual(state(zubphoto.open(path, master=self.root)), state(card))
        self.assertEqual(state(zubphoto.open(path, fit=(24, 24))), state(zubphoto.fit(card, 24, 24)))

    def test_png_whole_and_fitted(self):
        path = str(self.scratch / "card.png")
        card = card_photo(self.root, 96, 64)
        card.write(path, format="png")
        self.assertEqual(state(zubphoto.open(path))[4], state(card)[4])
        self.assertEqual(state(zubphoto.open(path, fit=(24, 24))), state(zubphoto.fit(card, 24, 24)))

    def test_heic_and_avif_as_their_formats_read_them(self):
        if not shutil.which("heif-enc"):
            self.skipTest("needs heif-enc (Debian: libheif-examples)")
        self.require("zubphoto::heif")
        png = str(self.scratch / "source.png")
        colour_photo(self.root, 96, 64).write(png, format="png")
        for suffix, photo_format in (".heic", "zubheic"), (".avif", "zubavif"):
            with self.subTest(format=photo_format):
                path = str(self.scratch / ("photo" + suffix))
                subprocess.run(["heif-enc", "-q", "80", "-o", path, png], check=True,
                               stdout=subprocess.DEVNULL)
                read = tkinter.PhotoImage(master=self.root)
                read.tk.call(read, "read", path, "-format", photo_format)
                self.assertEqual(state(zubphoto.open(path)), state(read))
                fitted = zubphoto.open(path, fit=(24, 24))
                self.assertEqual((fitted.width(), fitted.height()), (24, 16))

    def test_a_bmp_in_a_fresh_interpreter_is_zubbmps_with_its_alpha(self):
        # A new root has not loaded zubbmp, which Tk's formats cannot stand
        # in for.
        path = write(self.scratch / "alpha.bmp", bmp_with_alpha())
        fresh = tkinter.Tk()
        fresh.withdraw()
        try:
            photo = zubphoto.open(path, master=fresh)
            self.assertEqual((photo.width(), photo.height()), (2, 1))
            self.assertEqual(photo.get(0, 0), (10, 20, 30))
            self.assertEqual([photo.transparency_get(x, 0) for x in (0, 1)], [False, True])
        finally:
            fresh.destroy()

    def test_the_format_is_the_programs_own_answer(self):
        # The first bytes of a file named without an extension that tells
        # anything, and the reader open() takes for it: the programs' sniffing,
        # in which a file type box alone (an MP4) is not HEIF, nor are JPEG's
        # first two bytes alone a JPEG.
        for package in "zubphoto::jpeg", "zubphoto::bmp", "zubphoto::webp", "zubphoto::heif":
            self.require(package)
        cases = [
            (b"\xff\xd8\xff\xe0", "zubjpeg"),
            (b"\xff\xd8\x00\x00", ""),
            (b"\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isomiso2", ""),
            (b"\x00\x00\x00\x10ftypmif1\x00\x00\x00\x00", "zubheic"),
            (b"\x00\x00\x00\x14ftypavif\x00\x00\x00\x00mif1", "zubavif"),
            (b"RIFF\x24\x00\x00\x00WAVEfmt ", ""),
            (b"RIFF\x24\x00\x00\x00WEBPVP8 ", "zubwebp"),
            (b"BM\x3e\x00\x00\x00", "zubbmp"),
            (b"\x89PNG\r\n\x1a\n", "png"),
            (b"GIF89a", "gif"),
        ]
        zubphoto.load(self.root)
        zubphoto._library.source_modules(self.root.tk)
        for head, reader in cases:
            with self.subTest(head=head):
                path = write(self.scratch / "file.bin", head + bytes(64))
                self.assertEqual(_reading.read_format(self.root.tk, path), reader)
        # Where the bytes tell nothing, the name does.
        self.assertEqual(_reading.read_format(
            self.root.tk, write(self.scratch / "clip.heic", cases[2][0])), "zubheic")

    @unittest.skipUnless(Image, "needs Pillow (Debian: python3-pil)")
    def test_cmyk_and_ycck_jpegs_open_as_rgb(self):
        # Pillow writes Adobe's inverted CMYK, ImageMagick YCCK; each reads
        # as Pillow's own conversion reads it, within rounding.
        self.require("zubphoto::jpeg")
        # The zubjpeg that reads them is the one that describes itself.
        if not self.root.tk.call("info", "commands", "::zubphoto::jpeg::describe"):
            self.skipTest("this build's zubjpeg reads no CMYK JPEG")
        source = str(self.scratch / "source.png")
        colour_photo(self.root, 40, 30).write(source, format="png")
        cmyk = str(self.scratch / "cmyk.jpg")
        with Image.open(source) as image:
            image.convert("CMYK").save(cmyk, quality=95)
        ycck = str(self.scratch / "ycck.jpg")
        subprocess.run(["convert", source, "-colorspace", "CMYK", "-quality", "95", ycck],
                       check=True)
        for path in cmyk, ycck:
            with self.subTest(path=os.path.basename(path)), Image.open(path) as image:
                self.assertEqual((image.mode, image.info.get("adobe_transform")),
                                 ("CMYK", 0 if path == cmyk else 2))
                expected = image.convert("RGB")
                for fit in None, (20, 20):
                    opened = zubphoto.open(path, fit=fit)
                    reference = expected if fit is None else expected.reduce(2)
                    self.assertEqual((opened.width(), opened.height()), reference.size)
                    self.assertLessEqual(mean_difference(opened, reference), 3)

    def test_a_jpeg_that_cannot_be_read_fails_with_one_message(self):
        # With a fit and without, alone and among others: the message of
        # zubjpeg's whole read, no photo left made.
        self.require("zubphoto::jpeg")
        good = self.jpeg(card_photo(self.root, 64, 48), "good.jpg")
        with open(good, "rb") as stream:
            whole = stream.read()
        start_of_frame = whole.index(b"\xff\xc0")
        broken = {
            "junk after the start": b"\xff\xd8\xff" + b"junk" * 40,
            "twelve-bit samples": whole[:start_of_frame + 4] + b"\x0c" + whole[start_of_frame + 5:],
            "no frame": whole[:start_of_frame],
        }
        for label, data in broken.items():
            with self.subTest(label):
                path = write(self.scratch / "broken.jpg", data)
                before = photo_names(self.root)
                messages = set()
                for call in (lambda: zubphoto.open(path), lambda: zubphoto.open(path, fit=(8, 8)),
                             lambda: zubphoto.open_all([good, path]),
                             lambda: zubphoto.open_all([good, path], fit=(8, 8))):
                    with self.assertRaises(tkinter.TclError) as raised:
                        call()
                    messages.add(str(raised.exception))
                    self.assertEqual(photo_names(self.root), before)
                self.assertEqual(len(messages), 1, messages)
                self.assertRegex(messages.pop(), "^zubjpeg: ")

    def test_open_all_makes_what_open_makes_of_each(self):
        large = self.jpeg(card_photo(self.root, 384, 256), "large.jpg")
        small = self.jpeg(card_photo(self.root, 40, 70), "small.jpg", quality=80)
        png = str(self.scratch / "card.png")
        card_photo(self.root, 96, 64).write(png, format="png")
        for fit, files in ((None, [large, png, small, large]), ((48, 48), [large, png, small])):
            with self.subTest(fit=fit):
                self.assertEqual(
                    [state(photo) for photo in zubphoto.open_all(files, fit=fit, master=self.root)],
                    [state(zubphoto.open(file, fit=fit, master=self.root)) for file in files])
        # Any collection or iterator of paths.
        for paths in (large, png), {large}, (file for file in [png]), {large: 1}.keys():
            with self.subTest(paths=type(paths).__name__):
                self.assertEqual(len(zubphoto.open_all(paths)), len(paths) if
                                 hasattr(paths, "__len__") else 1)
        self.assertEqual(zubphoto.open_all([]), [])

    def test_a_failed_open_leaves_no_photo_while_its_error_is_held(self):
        # The photos made before the failure are deleted then, not when the
        # traceback that refers to them goes.
        large = self.jpeg(card_photo(self.root, 96, 64), "large.jpg")
        junk = write(self.scratch / "junk.jpg", b"\xff\xd8\xff" + b"junk" * 40)
        text = write(self.scratch / "notes.png", b"no image")
        before = photo_names(self.root)
        for files in [large, large, junk], [large, text], [text]:
            for fit in None, (20, 20):
                with self.subTest(files=[os.path.basename(file) for file in files], fit=fit):
                    try:
                        if len(files) == 1:
                            zubphoto.open(files[0], fit=fit)
                        else:
                            zubphoto.open_all(files, fit=fit)
                    except tkinter.TclError:
                        self.assertEqual(photo_names(self.root), before)
                    else:
                        self.fail("no error")

    def test_files_that_cannot_be_opened_raise_as_the_built_in_open(self):
        png = str(self.scratch / "card.png")
        card_photo(self.root, 8, 8).write(png, format="png")
        missing = str(self.scratch / "none.png")
        before = photo_names(self.root)
        for call, error in [
            (lambda: zubphoto.open(missing), FileNotFoundError),
            (lambda: zubphoto.open(str(self.scratch)), IsADirectoryError),
            (lambda: zubphoto.open_all([png, missing]), FileNotFoundError),
            (lambda: zubphoto.open_all([png, str(self.scratch)], fit=(2, 2)), IsADirectoryError),
        ]:
            with self.subTest(error=error), self.assertRaises(error) as raised:
                call()
            self.assertIn(raised.exception.filename, (missing, str(self.scratch)))
        self.assertEqual(photo_names(self.root), before)

    def test_names_are_taken_as_they_are(self):
        # Each file is read, whole, fitted and among others, and nothing
        # runs.
        png = self.scratch / "card.png"
        card = card_photo(self.root, 6, 4)
        card.write(str(png), format="png")
        jpeg = self.jpeg(card, "card.jpg")
        here = os.getcwd()
        os.chdir(self.scratch)
        try:
            for base in HOSTILE_NAMES:
                for source, name in (png, base), (jpeg, base + ".jpg"):
                    with self.subTest(name=name):
                        shutil.copy(source, name)
                        self.assertEqual(pixels_of(zubphoto.open(name)),
                                         pixels_of(zubphoto.open(source)))
                        self.assertEqual([photo.width() for photo in zubphoto.open_all(
                            [name, os.path.abspath(name)], fit=(3, 3))], [3, 3])
            # Bytes that are not UTF-8 would reach Tcl as another name.
            strange = os.fsdecode(b"\xff.png")
            shutil.copy(png, strange)
            for call in (lambda: zubphoto.open(strange),
                         lambda: zubphoto.open_all([png, strange], fit=(3, 3))):
                with self.assertRaisesRegex(ValueError, "is a name that Tcl would take for "
                                            "another file \\(its bytes are not [^)]*\\): "
                                            f"{re.escape(repr(strange))}$"):
                    call()
        finally:
            os.chdir(here)
        self.assertFalse(any(self.scratch.glob("ran*")))

if __name__ == "__main__":
    unittest.main()
