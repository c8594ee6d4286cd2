"""What the tests of the tkinter module share: the checkout and the build,
photos made and compared to the byte, Tk roots for a test class, scratch
folders, and fresh Python processes that report on the module."""

import json
import math
import os
import subprocess
import sys
import tempfile
import tkinter
import unittest
from pathlib import Path

import zubphoto

CHECKOUT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ["ZUBPHOTO_BUILD_DIR"])


# File names that Tcl, Tk, exec or a shell would read as more than a name,
# each to be given a file of its own in a folder that a test makes.
HOSTILE_NAMES = ["|touch ran", "<ran", ">ran", "2>ran", "&", "-", "-format", "~", "~root",
                 "a[exec touch ran]b", "{brace", "$x", "back\\slash", 'quote"', "new\nline",
                 " space "]


def state(photo):
    """Everything a program can see of a photo: its size, its declared size
    and every byte of its pixels, alpha included."""
    name = str(photo)
    width, height = (int(photo.tk.call("image", side, name)) for side in ("width", "height"))
    pixels = photo.tk.call(name, "data", "-format", "png") if width and height else ""
    return (width, height, photo.tk.call(name, "cget", "-width"),
            photo.tk.call(name, "cget", "-height"), pixels)


def pixels_of(photo):
    """The photo's size and pixels as PNG data, which name no photo."""
    return state(photo)[:2] + state(photo)[4:]


def colours_of(photo):
    """The photo's size and the colour of each pixel, None for a transparent
    one: the same for photos that Tk would write as PNG of different colour
    types, or that keep other colours under transparent pixels."""
    width, height = photo.width(), photo.height()
    return width, height, [None if photo.transparency_get(x, y) else photo.get(x, y)
                           for y in range(height) for x in range(width)]


def card_level(x, y):
    """A gray test card: soft shading under a fine pattern of period 3, the
    detail that a reduction must average away rather than sample."""
    return int(128 + 50 * math.sin(x / 23.0) * math.cos(y / 17.0)
               + (60 if (x + 2 * y) % 3 == 0 else -30))


def card_photo(master, width, height):
    photo = tkinter.PhotoImage(master=master)
    photo.put(" ".join("{" + " ".join("#" + f"{card_level(x, y):02x}" * 3 for x in range(width)) + "}"
                       for y in range(height)))
    return photo


def colour_photo(master, width, height):
    """A photo of colours that change along both sides."""
    photo = tkinter.PhotoImage(master=master, width=width, height=height)
    photo.put(" ".join("{" + " ".join(f"#{(3 * x) & 255:02x}{(5 * y) & 255:02x}{(x ^ y) & 255:02x}"
                                      for x in range(width)) + "}" for y in range(height)))
    return photo


def psnr_against_area_mean(photo, card_width, card_height):
    """PSNR of a gray photo against the mean of the test card over the part
    of the card that each of its pixels covers, partly covered pixels
    weighed by the part covered."""
    width, height = photo.width(), photo.height()
    step_x, step_y = card_width / width, card_height / height
    squares = 0.0
    for y in range(height):
        for x in range(width):
            total = area = 0.0
            for sy in range(int(y * step_y), min(card_height, math.ceil((y + 1) * step_y))):
                weight_y = min(sy + 1, (y + 1) * step_y) - max(sy, y * step_y)
                for sx in range(int(x * step_x), min(card_width, math.ceil((x + 1) * step_x))):
                    weight = weight_y * (min(sx + 1, (x + 1) * step_x) - max(sx, x * step_x))
                    total += weight * card_level(sx, sy)
                    area += weight
            squares += (photo.get(x, y)[0] - total / area) ** 2
    return 10 * math.log10(255 ** 2 / (squares / (width * height)))


def has_package(interp, package):
    """Whether the package can be had in the interpreter, once zubphoto has
    loaded the library and made the packages beside it known."""
    zubphoto.load(interp)
    try:
        interp.call("package", "require", package)
    except tkinter.TclError:
        return False
    return True


def photo_names(root):
    return set(root.tk.splitlist(root.tk.call("image", "names")))


class RootTest(unittest.TestCase):
    """A test class with a Tk root of its own, withdrawn, the package
    loaded, and a scratch folder for each test."""

    @classmethod
    def setUpClass(cls):
        cls.root = tkinter.Tk()
        cls.root.withdraw()
        zubphoto.load(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.root.destroy()

    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def require(self, package):
        if not has_package(self.root.tk, package):
            self.skipTest(f"needs the {package} package")


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))


def without_preload():
    """The environment for builds and child processes that carry no
    sanitizer runtime."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def run_python(code, pythonpath, python=sys.executable, *arguments, **environment):
    """Runs code in python with the module from pythonpath (None: the
    python's own), in a folder of its own, with the arguments and the
    variables given (None unsets one), none of the suite's variables that
    find the library set; returns what it prints as JSON."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    for name in "PYTHONPATH", "ZUBPHOTO_LIBRARY", "TCLLIBPATH":
        env.pop(name, None)
    if pythonpath is not None:
        env["PYTHONPATH"] = str(pythonpath)
    for name, value in environment.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([str(python), "-c", code, *map(str, arguments)], env=env,
                              cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{python} failed ({done.returncode}):\n{done.stderr}")
    return json.loads(done.stdout)
