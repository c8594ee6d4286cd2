"""zubphoto.save against the tool bin/zubphoto: the same bytes from the same
photo, quality and metadata; and the exceptions of Python for the faults
of arguments, photos and files, with nothing left written."""

import errno
import os
import shutil
import subprocess
import tkinter
import unittest
import warnings

import zubphoto
from helper import BUILD, CHECKOUT, HOSTILE_NAMES, RootTest, card_photo, colour_photo, colours_of, has_package

TOOL = CHECKOUT / "bin" / "zubphoto"


def run_tool(*words):
    """bin/zubphoto on this build, on the suite's display."""
    done = subprocess.run([str(TOOL), *map(str, words)], capture_output=True, text=True,
                          env=dict(os.environ, TCLLIBPATH=str(BUILD)))
    if done.returncode != 0:
        raise AssertionError(f"bin/zubphoto {' '.join(map(str, words))}: {done.stderr}")


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def exif_value(path, key):
    """A tag's value as exiv2 reads it, "" where the file has none."""
    done = subprocess.run(["exiv2", "-q", "-K", key, "-Pv", str(path)], capture_output=True,
                          text=True)
    return done.stdout.strip()


class SaveTest(RootTest):
    def camera_jpeg(self):
        """A JPEG of quality 68 with EXIF (an artist, orientation 6), as a
        camera's photo holds them."""
        self.require("zubphoto::jpeg")
        if not shutil.which("exiv2"):
            self.skipTest("needs exiv2")
        path = self.scratch / "camera.jpg"
        colour_photo(self.root, 60, 40).write(str(path), format="zubjpeg -quality 68")
        subprocess.run(["exiv2", "-q", "-M", "set Exif.Image.Artist Ascii Somebody",
                        "-M", "set Exif.Image.Orientation Short 6", str(path)], check=True)
        return path

    def test_the_tools_bytes(self):
        # Each case: the source, the output's name, the tool's options and
        # save()'s; the tool keeps the pixels as stored, as open() reads them.
        camera = self.camera_jpeg()
        png = self.scratch / "drawing.png"
        card_photo(self.root, 50, 30).write(str(png), format="png")
        cases = [
            (camera, "same.jpg", [], {}),
            (camera, "fixed.jpg", ["--quality", 40], {"quality": 40}),
            (camera, "bare.jpg", ["--strip"], {"strip": True}),
            (camera, "result.png", [], {}),
            (png, "result.jpg", [], {}),
            (png, "result.png", [], {}),
            (png, "named.image", ["--format", "JPG"], {"format": "JPG"}),
            (png, "few.gif", [], {}),
        ]
        if has_package(self.root.tk, "zubphoto::webp"):
            cases += [(camera, "result.webp", [], {}), (png, "small.webp", ["--quality", 30],
                                                       {"quality": 30})]
        for source, name, options, keywords in cases:
            with self.subTest(source=source.name, output=name, **keywords):
                by_tool = self.scratch / "tool" / name
                by_tool.parent.mkdir(exist_ok=True)
                run_tool(source, by_tool, "--no-auto-orient", *options)
                saved = self.scratch / name
                self.assertIsNone(zubphoto.save(zubphoto.open(source), saved,
                                                metadata_from=source, **keywords))
                self.assertEqual(read_bytes(saved), read_bytes(by_tool))

    def test_the_sources_quality_and_metadata(self):
        camera = self.camera_jpeg()
        photo = zubphoto.open(camera)
        saved = self.scratch / "copy.jpg"
        zubphoto.save(photo, saved, metadata_from=camera)
        self.assertEqual(self.root.tk.call("::zubphoto::metadata::jpegQuality", saved), 68)
        self.assertEqual(exif_value(saved, "Exif.Image.Artist"), "Somebody")
        # The pixels are as stored, so the orientation stays the source's.
        self.assertEqual(exif_value(saved, "Exif.Image.Orientation"), "6")
        for keywords, quality, artist in (({}, 92, ""), ({"metadata_from": camera, "strip": True},
                                                         68, "")):
            zubphoto.save(photo, saved, **keywords)
            self.assertEqual(self.root.tk.call("::zubphoto::metadata::jpegQuality", saved),
                             quality)
            self.assertEqual(exif_value(saved, "Exif.Image.Artist"), artist)

    def test_metadata_that_cannot_be_copied_is_a_warning(self):
        camera = self.camera_jpeg()
        # A first save loads the programs' modules, whose package name this
        # sets as where the metadata package was not built: one that no
        # index gives.
        zubphoto.save(zubphoto.open(camera), self.scratch / "first.jpg")
        package = self.root.tk.call("set", "::zubphoto::metadata::package")
        self.root.tk.call("set", "::zubphoto::metadata::package", "zubphoto::not-built")
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                zubphoto.save(zubphoto.open(camera), self.scratch / "copy.jpg",
                              metadata_from=camera)
        finally:
            self.root.tk.call("set", "::zubphoto::metadata::package", package)
        self.assertEqual([str(warning.message) for warning in caught],
                         [f'"{camera}": its metadata is not kept: keeping the metadata of photos '
                          "needs ZUBPhoto's zubphoto::meta package, which is built where exiv2's "
                          "library is (Debian: apt-get install libexiv2-dev, then build ZUBPhoto "
                          "again)"])
        self.assertEqual(caught[0].filename, __file__)
        self.assertTrue((self.scratch / "copy.jpg").is_file())

    def test_formats_round_trip(self):
        # Of fewer colours than GIF keeps.
        photo = card_photo(self.root, 30, 20)
        photo.transparency_set(0, 0, True)
        cases = [("png", True), ("gif", True), ("ppm", False)]
        for package, name, lossless in [("zubphoto::jpeg", "jpg", False),
                                        ("zubphoto::webp", "webp", False),
                                        ("zubphoto::heif", "heic", False),
                                        ("zubphoto::heif", "avif", False),
                                        ("img::bmp", "bmp", False)]:
            if has_package(self.root.tk, package):
                cases.append((name, lossless))
        for suffix, exact in cases:
            with self.subTest(suffix=suffix):
                path = self.scratch / f"photo.{suffix}"
                zubphoto.save(photo, path)
                opened = zubphoto.open(path)
                self.assertEqual((opened.width(), opened.height()), (30, 20))
                if exact:
                    self.assertEqual(colours_of(opened), colours_of(photo))

    def test_faults_raise_and_leave_nothing_written(self):
        photo = card_photo(self.root, 4, 3)
        folder = self.scratch / "out"
        folder.mkdir()
        existing = folder / "kept.png"
        existing.write_bytes(b"old")
        existing.chmod(0o444)
        blocker = folder / "file"
        blocker.write_bytes(b"")
        cases = [
            # A file's faults, as the built-in open() raises them.
            ({"path": folder / "none" / "x.png"}, FileNotFoundError, errno.ENOENT),
            ({"path": blocker / "x.png"}, NotADirectoryError, errno.ENOTDIR),
            ({"path": folder, "format": "png"}, IsADirectoryError, errno.EISDIR),
            ({"path": existing}, PermissionError, errno.EACCES),
            ({"path": folder / "x.png", "metadata_from": folder / "none.jpg"}, FileNotFoundError,
             errno.ENOENT),
            # Values, refused before anything is written.
            ({"path": folder / "x.png", "format": "nothing"}, ValueError,
             "^save\\(\\) argument 'format' must be one of png, gif, ppm, jpeg, .* not \"nothing\"$"),
            ({"path": folder / "x.unknown"}, ValueError,
             "^save\\(\\) argument 'path' has no extension that names a format"),
            ({"path": folder / "x.pgm"}, ValueError,
             "^save\\(\\) argument 'path' cannot be written: .pgm files are read but not written"),
            ({"path": folder / "x.png", "quality": 50}, ValueError,
             "^save\\(\\) argument 'quality' applies to JPEG and WebP only, not PNG$"),
            ({"path": folder / "x.jpg", "quality": 101}, ValueError,
             "^save\\(\\) argument 'quality' must be from 1 to 100, not 101$"),
            # Types.
            ({"path": 3}, TypeError, "^save\\(\\) argument 'path' must be str or os.PathLike, not int$"),
            ({"path": folder / "x.png", "format": 3}, TypeError,
             "^save\\(\\) argument 'format' must be str, not int$"),
            ({"path": folder / "x.jpg", "quality": True}, TypeError,
             "^save\\(\\) argument 'quality' must be int, not bool$"),
            ({"path": folder / "x.png", "strip": "yes"}, TypeError,
             "^save\\(\\) argument 'strip' must be a bool \\(or 0 or 1\\), not str 'yes'$"),
            ({"path": folder / "x.png", "metadata_from": 3}, TypeError,
             "^save\\(\\) argument 'metadata_from' must be str or os.PathLike, not int$"),
        ]
        before = sorted(os.listdir(folder))
        for keywords, error, detail in cases:
            with self.subTest(**{name: str(value) for name, value in keywords.items()}):
                with self.assertRaises(error) as raised:
                    zubphoto.save(photo, **keywords)
                if isinstance(detail, int):
                    self.assertEqual(raised.exception.errno, detail)
                    self.assertEqual(raised.exception.strerror, os.strerror(detail))
                    self.assertIn(raised.exception.filename,
                                  [os.fspath(keywords[name]) for name in ("path", "metadata_from")
                                   if name in keywords])
                else:
                    self.assertRegex(str(raised.exception), detail)
                self.assertEqual(sorted(os.listdir(folder)), before)
                self.assertEqual(existing.read_bytes(), b"old")

    def test_photos_that_the_format_cannot_hold(self):
        cases = [(tkinter.PhotoImage(master=self.root, width=16384, height=1), "wide.webp",
                  "^save\\(\\): cannot encode: the image is 16384 x 1 pixels, over the 16383 a side "
                  "that WebP can keep$"),
                 (tkinter.PhotoImage(master=self.root), "empty.webp",
                  "^save\\(\\): an empty photo cannot be written as WebP$")]
        self.require("zubphoto::webp")
        for photo, name, message in cases:
            with self.subTest(name), self.assertRaisesRegex(ValueError, message):
                zubphoto.save(photo, self.scratch / name)
            self.assertEqual(os.listdir(self.scratch), [])

    def test_names_are_taken_as_they_are(self):
        # Each file is written, with the metadata of a source of the same
        # name, and nothing runs; "-" is a file, not standard output.
        camera = self.camera_jpeg()
        photo = zubphoto.open(camera)
        plain = self.scratch / "plain.jpg"
        zubphoto.save(photo, plain, metadata_from=camera)
        folder = self.scratch / "names"
        folder.mkdir()
        here = os.getcwd()
        os.chdir(folder)
        try:
            for base in HOSTILE_NAMES:
                with self.subTest(name=base):
                    shutil.copy(camera, base + ".jpg")
                    zubphoto.save(photo, base, format="jpeg", metadata_from=base + ".jpg")
                    self.assertEqual(read_bytes(base), read_bytes(plain))
            # Names that Tcl would take for others are refused.
            for name, message in [(os.fsdecode(b"\xfe.png"), " is a name that Tcl would take for "
                                   "another file \\(its bytes are not [^)]*\\)"),
                                  ("x\0.png", ": embedded null byte$")]:
                with self.subTest(name=name), self.assertRaisesRegex(
                        ValueError, f"^save\\(\\) argument 'path'{message}"):
                    zubphoto.save(photo, name)
            with self.assertRaises(FileNotFoundError):
                zubphoto.save(photo, "", format="png")
        finally:
            os.chdir(here)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(HOSTILE_NAMES + [base + ".jpg" for base in HOSTILE_NAMES]))

if __name__ == "__main__":
    unittest.main()
