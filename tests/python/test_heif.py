"""zubphoto.open on HEIC and AVIF files that heif-enc makes: the pixels the
zubphoto::heif formats read, whole and fitted."""

import os
import shutil
import subprocess
import tempfile
import tkinter
import unittest

import zubphoto


@unittest.skipUnless(shutil.which("heif-enc"), "needs heif-enc (Debian: libheif-examples)")
class OpenHeifTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tkinter.Tk()
        cls.root.withdraw()
        zubphoto.load(cls.root)
        if not zubphoto._has_format_package(cls.root.tk, "zubphoto::heif", "ZUBPhotoHEIF"):
            raise unittest.SkipTest("needs the zubphoto::heif package (built on libheif)")

    @classmethod
    def tearDownClass(cls):
        cls.root.destroy()

    def test_open_reads_heic_and_avif_as_their_formats_do(self):
        source = tkinter.PhotoImage(master=self.root, width=96, height=64)
        source.put(" ".join("{" + " ".join(f"#{(3 * x) & 255:02x}{(5 * y) & 255:02x}{(x ^ y) & 255:02x}"
                                           for x in range(96)) + "}" for y in range(64)))
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "source.png")
            source.write(png, format="png")
            for suffix, photo_format in (".heic", "zubheic"), (".avif", "zubavif"):
                with self.subTest(format=photo_format):
                    path = os.path.join(folder, "photo" + suffix)
                    subprocess.run(["heif-enc", "-q", "80", "-o", path, png], check=True,
                                   stdout=subprocess.DEVNULL)
                    opened = zubphoto.open(path)
                    read = tkinter.PhotoImage(master=self.root)
                    read.tk.call(read, "read", path, "-format", photo_format)
                    self.assertEqual((opened.width(), opened.height()), (96, 64))
                    self.assertEqual(opened.tk.call(opened, "data", "-format", "png"),
                                     read.tk.call(read, "data", "-format", "png"))
                    fitted = zubphoto.open(path, fit=(24, 24))
                    self.assertEqual((fitted.width(), fitted.height()), (24, 16))


if __name__ == "__main__":
    unittest.main()
