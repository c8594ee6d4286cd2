"""zubphoto's errors as tkinter and the standard library give them: the
application destroyed, a wrong master, each argument named as it is
spelled, a photo that Pillow has deleted."""

import tkinter
import unittest

import zubphoto
from helper import RootTest, photo_names

try:
    from PIL import Image, ImageTk
except ImportError:
    ImageTk = None


def every_function(photo, other, path, master):
    """A call of each function on the photos, the file and the master."""
    return {
        "transform": lambda: zubphoto.transform(photo, rotate=90),
        "copy": lambda: zubphoto.copy(photo, other, scale=50),
        "copy into itself": lambda: zubphoto.copy(photo, photo),
        "fit": lambda: zubphoto.fit(photo, 2, 2),
        "open": lambda: zubphoto.open(path, master=master),
        "open_all": lambda: zubphoto.open_all([path], fit=(2, 2), master=master),
        "save": lambda: zubphoto.save(photo, path),
        "load": lambda: zubphoto.load(master),
    }


class DestroyedApplicationTest(RootTest):
    def test_every_function_raises_tkinters_own_error(self):
        root = tkinter.Tk()
        root.withdraw()
        zubphoto.load(root)
        photo = tkinter.PhotoImage(master=root, name="shown", width=3, height=2)
        other = tkinter.PhotoImage(master=root, name="other")
        path = self.scratch / "photo.png"
        photo.write(str(path), format="png")
        root.destroy()
        with self.assertRaises(tkinter.TclError) as raised:
            tkinter.PhotoImage(master=root)
        for label, call in every_function(photo, other, path, root).items():
            with self.subTest(label), self.assertRaises(tkinter.TclError) as caught:
                call()
            self.assertEqual(str(caught.exception), str(raised.exception))
        self.assertEqual(list(self.scratch.iterdir()), [path])


class ArgumentTest(RootTest):
    def test_each_error_names_the_argument_as_it_is_spelled(self):
        photo = tkinter.PhotoImage(master=self.root, width=3, height=2)
        path = str(self.scratch / "photo.png")
        photo.write(path, format="png")
        widget_or_interpreter = "must be a tkinter widget or interpreter, not"
        cases = [
            (lambda: zubphoto.open(path, master="x"), f"^open\\(\\) argument 'master' {widget_or_interpreter} str$"),
            (lambda: zubphoto.open(path, master=42), f"^open\\(\\) argument 'master' {widget_or_interpreter} int$"),
            (lambda: zubphoto.open(path, master=photo),
             f"^open\\(\\) argument 'master' {widget_or_interpreter} PhotoImage$"),
            (lambda: zubphoto.open_all([path], master=[self.root]),
             f"^open_all\\(\\) argument 'master' {widget_or_interpreter} list$"),
            (lambda: zubphoto.load(42),
             "^load\\(\\) argument 'master' must be a tkinter widget, photo or interpreter, not int$"),
            (lambda: zubphoto.open_all([1]),
             "^open_all\\(\\) argument 'paths' item 0 must be str or os.PathLike, not int$"),
            (lambda: zubphoto.open_all([path, b"x.png"]),
             "^open_all\\(\\) argument 'paths' item 1 must be str or os.PathLike, not bytes$"),
            (lambda: zubphoto.open_all(path),
             "^open_all\\(\\) argument 'paths' must be a collection of paths, not str$"),
            (lambda: zubphoto.open_all(self.scratch),
             "^open_all\\(\\) argument 'paths' must be a collection of paths, not PosixPath$"),
            (lambda: zubphoto.open_all(3), "^open_all\\(\\) argument 'paths' must be a collection of paths, not int$"),
            (lambda: zubphoto.open(3), "^open\\(\\) argument 'path' must be str or os.PathLike, not int$"),
            (lambda: zubphoto.open(path, fit=(True, 3)), "^open\\(\\) argument 'fit' must be int, not bool$"),
            (lambda: zubphoto.open(path, fit=24),
             "^open\\(\\) argument 'fit' must be a \\(width, height\\) pair, not int 24$"),
            (lambda: zubphoto.fit(photo, 2, True), "^fit\\(\\) argument 'height' must be int, not bool$"),
            (lambda: zubphoto.save(photo, path, strip=2),
             "^save\\(\\) argument 'strip' must be a bool \\(or 0 or 1\\), not int 2$"),
        ]
        before = photo_names(self.root)
        for call, message in cases:
            with self.subTest(message), self.assertRaisesRegex(TypeError, message):
                call()
        self.assertEqual(photo_names(self.root), before)

    @unittest.skipUnless(ImageTk, "needs Pillow's ImageTk (Debian: python3-pil.imagetk)")
    def test_a_photo_that_pillow_deleted_is_a_value_error(self):
        deleted = ImageTk.PhotoImage(Image.new("RGB", (4, 2)), master=self.root)
        deleted.__del__()
        photo = tkinter.PhotoImage(master=self.root, width=2, height=2)
        path = self.scratch / "photo.png"
        gone = "is a photo that no longer exists: it was deleted$"
        cases = {
            "photo": lambda: zubphoto.transform(deleted, rotate=90),
            "src": lambda: zubphoto.copy(deleted, photo),
            "dst": lambda: zubphoto.fit(photo, 2, 2, deleted),
            "save's photo": lambda: zubphoto.save(deleted, path),
        }
        for label, call in cases.items():
            argument = label.split()[-1]
            with self.subTest(label), self.assertRaisesRegex(ValueError, f"argument '{argument}' {gone}"):
                call()
        self.assertFalse(path.exists())


if __name__ == "__main__":
    unittest.main()
