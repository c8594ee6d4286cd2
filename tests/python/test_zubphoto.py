"""zubphoto against the Tcl commands themselves: every result and every
error is compared with what ZUB::imgtransform or ZUB::imgcopy makes of the
same photo, under the same name, in a second Tcl interpreter."""

import tkinter
import unittest

import zubphoto
from helper import card_photo, psnr_against_area_mean, state

try:
    from PIL import Image, ImageTk
except ImportError:
    ImageTk = None

# Option keywords (and, for copy, none at all), with values as Python
# programs give them and as Tcl reads them.
RESULT_CASES = [
    {"scale": 50}, {"scale": 150}, {"scale": 100},
    {"scalex": 50}, {"scaley": 30}, {"scalex": 150, "scaley": 50},
    {"scalex": 100, "scale": 200}, {"scale": 200, "scalex": 50, "rotate": 90},
    {"rotate": 90}, {"rotate": 180}, {"rotate": 270}, {"rotate": 0},
    {"gray": True}, {"gray": False}, {"bw": True}, {"bw": True, "gray": True},
    {"scale": 50, "rotate": 90, "gray": True},
    {"scale": "0x32", "rotate": " 90 "},
    {"gray": 1, "bw": 0},
]

# Option keywords that the commands refuse; the photos are then as the
# command leaves them (the last one turns the photo, then cannot enlarge it).
ERROR_CASES = [
    {"scalex": 1_000_000}, {"rotate": 90, "scale": 3_000_000},
]

# Option keywords refused before anything runs, by the exception and the
# message that names the argument, in transform and copy alike.
VALUE_ERRORS = [
    ({"rotate": 90.0}, TypeError, "argument 'rotate' must be int, not float"),
    ({"scale": True}, TypeError, "argument 'scale' must be int, not bool"),
    ({"scalex": 1.5}, TypeError, "argument 'scalex' must be int, not float"),
    ({"scale": "abc"}, TypeError, "argument 'scale' must be int, not str 'abc'"),
    ({"scaley": "1.5"}, TypeError, "argument 'scaley' must be int, not str '1.5'"),
    ({"scale": [50]}, TypeError, "argument 'scale' must be int, not list"),
    ({"scale": 50, "gray": "maybe"}, TypeError,
     r"argument 'gray' must be a bool \(or 0 or 1\), not str 'maybe'"),
    ({"gray": "yes"}, TypeError, r"argument 'gray' must be a bool \(or 0 or 1\), not str 'yes'"),
    ({"bw": 2}, TypeError, r"argument 'bw' must be a bool \(or 0 or 1\), not int 2"),
    ({"bw": 1.0}, TypeError, r"argument 'bw' must be a bool \(or 0 or 1\), not float 1.0"),
    ({"rotate": 45}, ValueError, "argument 'rotate' must be 0, 90, 180 or 270, not 45"),
    ({"rotate": -90}, ValueError, "argument 'rotate' must be 0, 90, 180 or 270, not -90"),
    ({"rotate": 2 ** 40}, ValueError, f"argument 'rotate' must be 0, 90, 180 or 270, not {2 ** 40}"),
    ({"scale": 0}, ValueError, "argument 'scale' must be from 1 to 2147483647, not 0"),
    ({"scale": -50}, ValueError, "argument 'scale' must be from 1 to 2147483647, not -50"),
    ({"scale": -20, "rotate": 90}, ValueError, "argument 'scale' must be from 1 to 2147483647, not -20"),
    ({"scalex": 0, "scaley": 50}, ValueError, "argument 'scalex' must be from 1 to 2147483647, not 0"),
    ({"scaley": "-1"}, ValueError, "argument 'scaley' must be from 1 to 2147483647, not -1"),
    ({"scale": "0xFFFFFFFF"}, ValueError,
     "argument 'scale' must be from 1 to 2147483647, not 4294967295"),
    ({"scale": 2 ** 40}, ValueError, f"argument 'scale' must be from 1 to 2147483647, not {2 ** 40}"),
]


def option_words(options):
    return [word for name, value in options.items() for word in (f"-{name}", value)]


class Photos:
    """Twin photos, one in each interpreter, with the same name and pixels:
    every pixel different, two of them fully transparent. Each pair has a
    name of its own: a PhotoImage deletes its Tcl image by name when it
    goes, and would take a newer photo of the same name with it."""

    def __init__(self, root, twin_root):
        self.roots = (root, twin_root)
        self.made = 0

    def make(self, width=4, height=3):
        self.made += 1
        name = f"photo{self.made}"
        twins = []
        for root in self.roots:
            photo = tkinter.PhotoImage(master=root, name=name)
            photo.put(" ".join(
                "{" + " ".join(f"#{40 * x:02x}{60 * y:02x}{(7 * x + 3 * y) * 9:02x}"
                               for x in range(width)) + "}"
                for y in range(height)))
            photo.transparency_set(1, 0, True)
            photo.transparency_set(width - 1, height - 1, True)
            twins.append(photo)
        return twins


def outcome(call):
    try:
        call()
    except tkinter.TclError as error:
        return str(error)
    return None


class ZubphotoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tkinter.Tk()
        cls.twin_root = tkinter.Tk()
        for root in cls.root, cls.twin_root:
            root.withdraw()
            zubphoto.load(root)
        cls.photos = Photos(cls.root, cls.twin_root)

    @classmethod
    def tearDownClass(cls):
        cls.twin_root.destroy()
        cls.root.destroy()

    def twin_call(self, *words):
        return self.twin_root.tk.call(*words)

    def test_transform_makes_what_imgtransform_makes(self):
        for options in RESULT_CASES:
            with self.subTest(**options):
                photo, twin = self.photos.make()
                self.assertIs(zubphoto.transform(photo, **options), photo)
                self.twin_call("ZUB::imgtransform", twin.name, *option_words(options))
                self.assertEqual(state(photo), state(twin))

    def test_copy_makes_what_imgcopy_makes(self):
        for options in [{}] + RESULT_CASES:
            with self.subTest(**options):
                src, twin_src = self.photos.make()
                dst, twin_dst = self.photos.make(2, 5)
                self.assertIs(zubphoto.copy(src, dst, **options), dst)
                self.twin_call("ZUB::imgcopy", src.name, dst.name, *option_words(options))
                self.assertEqual((state(src), state(dst)), (state(twin_src), state(twin_dst)))

    def test_copy_without_destination_makes_a_new_photo(self):
        src, twin_src = self.photos.make()
        made = zubphoto.copy(src, scale=50, rotate=90)
        self.assertIsInstance(made, tkinter.PhotoImage)
        self.assertIs(made.tk, src.tk)
        self.assertNotEqual(made.name, src.name)
        twin_made = tkinter.PhotoImage(master=self.twin_root, name=made.name)
        self.twin_call("ZUB::imgcopy", src.name, made.name, "-scale", 50, "-rotate", 90)
        self.assertEqual(state(made), state(twin_made))

    def test_copy_without_destination_stays_in_the_source_interpreter(self):
        # The source belongs to the second Tk, not to tkinter's default root.
        twin_src, src = self.photos.make()
        made = zubphoto.copy(src, rotate=90)
        self.assertIs(made.tk, src.tk)
        twin_made = tkinter.PhotoImage(master=self.root, name=made.name)
        self.root.tk.call("ZUB::imgcopy", twin_src.name, made.name, "-rotate", 90)
        self.assertEqual(state(made), state(twin_made))

    def test_errors_are_the_commands_own(self):
        for command, options in [(command, options) for command in ("transform", "copy")
                                 for options in ERROR_CASES]:
            with self.subTest(command, **options):
                src, twin_src = self.photos.make()
                dst, twin_dst = self.photos.make(2, 5)
                if command == "transform":
                    message = outcome(lambda: zubphoto.transform(src, **options))
                    expected = outcome(lambda: self.twin_call(
                        "ZUB::imgtransform", src.name, *option_words(options)))
                else:
                    message = outcome(lambda: zubphoto.copy(src, dst, **options))
                    expected = outcome(lambda: self.twin_call(
                        "ZUB::imgcopy", src.name, dst.name, *option_words(options)))
                self.assertIsNotNone(expected)
                self.assertEqual(message, expected)
                self.assertEqual((state(src), state(dst)), (state(twin_src), state(twin_dst)))

    def test_todays_messages(self):
        photo, _ = self.photos.make()
        cases = [
            ({"scale": 3_000_000},
             f'cannot scale image "{photo.name}" to 120000 x 90000 pixels: '
             'a side would be over 32767 pixels, the most a Tk photo can keep'),
        ]
        for options, message in cases:
            with self.subTest(**options):
                with self.assertRaises(tkinter.TclError) as caught:
                    zubphoto.transform(photo, **options)
                self.assertEqual(str(caught.exception), message)

    def test_wrong_arguments_raise_before_anything_runs(self):
        fresh = tkinter.Tk()
        fresh.withdraw()
        try:
            photo = tkinter.PhotoImage(master=fresh, width=3, height=2)
            bitmap = tkinter.BitmapImage(master=fresh)
            deleted = tkinter.PhotoImage(master=fresh)
            fresh.tk.call("image", "delete", deleted.name)
            before = state(photo), fresh.tk.call("image", "names")
            not_a_photo = "must be a tkinter.PhotoImage or PIL.ImageTk.PhotoImage, not"
            gone = "is a photo that no longer exists: image \"pyimage[0-9]+\" doesn't exist"
            cases = [
                (TypeError, "sclae", lambda: zubphoto.transform(photo, sclae=50)),
                (TypeError, "Scale", lambda: zubphoto.copy(photo, Scale=50)),
                (TypeError, "dest", lambda: zubphoto.copy(photo, photo, dest=photo)),
                (TypeError, "positional", lambda: zubphoto.transform(photo, 50)),
                (TypeError, "^transform\\(\\) needs at least one of the options scale, ",
                 lambda: zubphoto.transform(photo)),
                (TypeError, f"^transform\\(\\) argument 'photo' {not_a_photo} str$",
                 lambda: zubphoto.transform(photo.name, scale=50)),
                (TypeError, f"^copy\\(\\) argument 'dst' {not_a_photo} Tk$",
                 lambda: zubphoto.copy(photo, fresh)),
                (TypeError, f"^transform\\(\\) argument 'photo' {not_a_photo} BitmapImage$",
                 lambda: zubphoto.transform(bitmap, scale=50)),
                (TypeError, f"^copy\\(\\) argument 'src' {not_a_photo} BitmapImage$",
                 lambda: zubphoto.copy(bitmap)),
                (ValueError, f"^transform\\(\\) argument 'photo' {gone}$",
                 lambda: zubphoto.transform(deleted, rotate=90)),
                (ValueError, f"^copy\\(\\) argument 'src' {gone}$", lambda: zubphoto.copy(deleted)),
                (ValueError, f"^copy\\(\\) argument 'dst' {gone}$",
                 lambda: zubphoto.copy(photo, deleted)),
                (TypeError, f"^fit\\(\\) argument 'src' {not_a_photo} BitmapImage$",
                 lambda: zubphoto.fit(bitmap, 2, 2)),
                (ValueError, "^fit\\(\\) argument 'width' must be from 1 to 2147483647, not 0$",
                 lambda: zubphoto.fit(photo, 0, 2)),
                (TypeError, "^fit\\(\\) argument 'height' must be int, not float$",
                 lambda: zubphoto.fit(photo, 2, 2.0)),
                (ValueError, f"^fit\\(\\) argument 'dst' {gone}$",
                 lambda: zubphoto.fit(photo, 2, 2, deleted)),
            ]
            for options, error, message in VALUE_ERRORS:
                cases += [
                    (error, f"^transform\\(\\) {message}$",
                     lambda options=options: zubphoto.transform(photo, **options)),
                    (error, f"^copy\\(\\) {message}$",
                     lambda options=options: zubphoto.copy(photo, photo, **options)),
                ]
            for error, message, call in cases:
                with self.subTest(message):
                    with self.assertRaisesRegex(error, message):
                        call()
                    self.assertEqual((state(photo), fresh.tk.call("image", "names")), before)
                    self.assertEqual(fresh.tk.call("info", "commands", "::ZUB::*"), "")
        finally:
            fresh.destroy()

    def test_photos_of_two_interpreters_do_not_mix(self):
        src, _ = self.photos.make()
        dst, twin_dst = self.photos.make(2, 5)
        with self.assertRaisesRegex(ValueError, "different Tcl interpreters"):
            zubphoto.copy(src, twin_dst)
        self.assertEqual(state(dst), state(twin_dst))

    def test_new_photos_are_made_in_the_interpreter_of_src(self):
        # The twin root is not tkinter's default root.
        _, twin_src = self.photos.make()
        for made in zubphoto.copy(twin_src, rotate=90), zubphoto.fit(twin_src, 2, 2):
            with self.subTest(made=made):
                self.assertIsInstance(made, tkinter.PhotoImage)
                self.assertIs(made.tk, self.twin_root.tk)
                self.assertEqual(self.twin_call("image", "type", made.name), "photo")

    def test_fit_averages_like_a_filtered_reduction(self):
        # 384 x 256 into 48 x 48 is three exact halvings; a plain step of
        # the same size samples the fine pattern and scores far lower.
        card = card_photo(self.root, 384, 256)
        fitted = zubphoto.fit(card, 48, 48)
        plain = zubphoto.copy(card, scale=12)
        self.assertEqual((fitted.width(), fitted.height()), (48, 32))
        self.assertGreaterEqual(psnr_against_area_mean(fitted, 384, 256), 36)
        self.assertLess(psnr_against_area_mean(plain, 384, 256), 30)

    def test_fit_fills_its_box_with_the_photos_shape(self):
        # A size without exact halvings to the box, a tall one, and one that
        # fits already; in place and into another photo.
        for width, height, box, expected in [(300, 200, (64, 64), (64, 42)),
                                             (90, 500, (40, 1000), (40, 222)),
                                             (40, 30, (100, 100), (40, 30))]:
            with self.subTest(size=(width, height), box=box):
                src = card_photo(self.root, width, height)
                before = state(src)
                made = zubphoto.fit(src, *box)
                self.assertEqual(state(src), before)
                self.assertLessEqual(made.width(), expected[0])
                self.assertLessEqual(made.height(), expected[1])
                self.assertGreaterEqual(made.width(), expected[0] * 0.97)
                self.assertGreaterEqual(made.height(), expected[1] * 0.97)
                if (width, height) == expected:
                    self.assertEqual(state(made)[4], before[4])
                self.assertIs(zubphoto.fit(src, *box, src), src)
                self.assertEqual(state(src)[:2] + state(src)[4:], state(made)[:2] + state(made)[4:])

    @unittest.skipUnless(ImageTk, "needs Pillow's ImageTk (Debian: python3-pil.imagetk)")
    def test_pillow_photos_as_source_and_destination(self):
        # Each call on Pillow's photos against the same call on tkinter
        # photos of the same pixels and declared size.
        image = Image.frombytes("RGB", (6, 4), bytes(range(72)))
        cases = [
            ("copy", lambda src, dst: zubphoto.copy(src, dst, scale=50, rotate=90)),
            ("copy, new", lambda src, dst: zubphoto.copy(src, gray=True)),
            ("fit", lambda src, dst: zubphoto.fit(src, 3, 3, dst)),
            ("transform", lambda src, dst: zubphoto.transform(src, scale=200, rotate=270)),
        ]
        for label, call in cases:
            with self.subTest(label):
                pillow_photos = [ImageTk.PhotoImage(picture, master=self.root)
                                 for picture in (image, Image.new("RGB", (2, 5)))]
                plain_photos = []
                for photo in pillow_photos:
                    plain = tkinter.PhotoImage(master=self.root, width=photo.width(),
                                               height=photo.height())
                    plain.tk.call(plain.name, "copy", str(photo))
                    self.assertEqual(state(plain), state(photo))
                    plain_photos.append(plain)
                made = call(*pillow_photos)
                expected = call(*plain_photos)
                self.assertEqual(state(made), state(expected))
                if label == "copy, new":
                    self.assertIsInstance(made, tkinter.PhotoImage)
                else:
                    self.assertIn(made, pillow_photos)
                    self.assertEqual((made.width(), made.height()), state(made)[:2])
                self.assertEqual(state(pillow_photos[0]), state(plain_photos[0]))

    def test_load(self):
        fresh = tkinter.Tk()
        fresh.withdraw()
        try:
            self.assertEqual(fresh.tk.call("info", "commands", "::ZUB::*"), "")
            photo = tkinter.PhotoImage(master=fresh, width=4, height=2)
            zubphoto.transform(photo, rotate=90)
            self.assertEqual((photo.width(), photo.height()), (2, 4))
            for master in fresh, photo, fresh.tk:
                with self.subTest(master=master):
                    self.assertEqual(zubphoto.load(master), "1.0")
        finally:
            fresh.destroy()


if __name__ == "__main__":
    unittest.main()
