"""The module's type hints as mypy reads them: no error in the module,
strictly, at the oldest Python the package claims and at the one running
the tests; a caller's right calls accepted with the types they pass kept,
and wrong ones flagged. And the versions claimed are the ones tested."""

import re
import subprocess
import sys
import tempfile
import tomllib
import unittest
from pathlib import Path

from helper import CHECKOUT

# Each line a call that mypy must accept; the names assigned to are
# annotated with the type the call must give back.
RIGHT = """
import os
import tkinter
from pathlib import Path
from typing import Iterator, Sequence

from PIL import Image, ImageTk

import zubphoto


class Thumb(tkinter.PhotoImage):
    def caption(self) -> str:
        return "thumb"


root = tkinter.Tk()
photo = tkinter.PhotoImage(master=root)
pillow = ImageTk.PhotoImage(Image.new("RGB", (4, 2)), master=root)
names: Sequence[str] = ["a.png"]
paths: list[Path] = [Path("b.png")]
turned: tkinter.PhotoImage = zubphoto.transform(photo, rotate=90, gray=True)
kept_thumb: Thumb = zubphoto.transform(Thumb(), scale="0x32", bw=1)
kept_pillow: ImageTk.PhotoImage = zubphoto.transform(pillow, scalex=50, gray=0)
made: tkinter.PhotoImage = zubphoto.copy(photo, scale=50)
into_thumb: Thumb = zubphoto.copy(photo, Thumb(), rotate=270)
into_pillow: ImageTk.PhotoImage = zubphoto.copy(pillow, pillow, scaley=20)
fitted: tkinter.PhotoImage = zubphoto.fit(pillow, 200, "200")
fitted_thumb: Thumb = zubphoto.fit(photo, 20, 20, Thumb())
print(fitted_thumb.caption(), into_thumb.caption(), kept_thumb.caption())
opened: tkinter.PhotoImage = zubphoto.open("photo.jpg", fit=(200, 200), master=root)
opened_by_path: tkinter.PhotoImage = zubphoto.open(Path("photo.jpg"), master=root.tk)
listed: list[tkinter.PhotoImage] = zubphoto.open_all(names, fit=(64, 64))
listed = zubphoto.open_all(paths) + zubphoto.open_all(("c.png", "d.png"))
listed = zubphoto.open_all(["c.png", Path("d.png")])
listed = zubphoto.open_all({"e.png"}) + zubphoto.open_all(name for name in names)
listed = zubphoto.open_all({"f.png": 1}.keys(), master=root)
zubphoto.save(photo, "out.jpg", format="jpeg", quality=80, metadata_from=Path("photo.jpg"),
              strip=True)
zubphoto.save(pillow, Path("out.png"), strip=0)
version: str = zubphoto.load(photo) + zubphoto.load(root) + zubphoto.load(root.tk)
version = zubphoto.load(pillow) + zubphoto.load() + zubphoto.__version__
"""

# Each line a call that mypy must flag.
WRONG = """
import tkinter

import zubphoto

root = tkinter.Tk()
photo = tkinter.PhotoImage(master=root)
bitmap = tkinter.BitmapImage(master=root)
zubphoto.transform(photo, rotate=90.0)
zubphoto.transform(photo, scale=True)
zubphoto.transform(photo, gray=2)
zubphoto.transform(bitmap, scale=50)
zubphoto.copy(bitmap)
zubphoto.copy(photo, bitmap)
zubphoto.copy(photo, "pyimage2")
zubphoto.fit(photo, 20, False)
zubphoto.fit(bitmap, 20, 20)
wrong_type: tkinter.BitmapImage = zubphoto.copy(photo)
zubphoto.open(3)
zubphoto.open("photo.jpg", fit=(True, 20))
zubphoto.open("photo.jpg", fit=200)
zubphoto.open("photo.jpg", master=42)
zubphoto.open("photo.jpg", master="root")
zubphoto.open_all("photo.jpg")
zubphoto.open_all(b"photo.jpg")
zubphoto.open_all([1, 2])
zubphoto.open_all(["photo.jpg"], master=photo)
zubphoto.save(photo, "out.jpg", quality=True)
zubphoto.save(bitmap, "out.jpg")
zubphoto.save(photo, 3)
zubphoto.load(42)
"""

# Pillow 9 (Debian 12's) has no type hints: its types are then Any.
CONFIG = """
[mypy]
[mypy-PIL.*]
ignore_missing_imports = True
"""


def claims():
    """The oldest Python version that pyproject.toml requires, and those its
    classifiers name."""
    with open(CHECKOUT / "pyproject.toml", "rb") as stream:
        project = tomllib.load(stream)["project"]
    oldest = re.fullmatch(r">=(3\.\d+)", project["requires-python"]).group(1)
    named = [found.group(1) for classifier in project["classifiers"]
             if (found := re.fullmatch(r"Programming Language :: Python :: (3\.\d+)", classifier))]
    return oldest, named


def running():
    return "%d.%d" % sys.version_info[:2]


def mypy(*arguments):
    """mypy's report on arguments, with its cache in a folder of its own;
    its error lines, as "line: message"."""
    with tempfile.TemporaryDirectory() as folder:
        config = Path(folder) / "mypy.ini"
        config.write_text(CONFIG, encoding="utf-8")
        done = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(config),
                               "--cache-dir", folder, "--strict", *arguments],
                              cwd=folder, env={"MYPYPATH": str(CHECKOUT / "python")},
                              capture_output=True, text=True)
    return done.returncode, done.stdout


def error_lines(report):
    return sorted({int(found.group(1)) for found in re.finditer(r"^<string>:(\d+): error:", report,
                                                               re.MULTILINE)})


class TypingTest(unittest.TestCase):
    def test_the_module_has_no_error_at_the_versions_claimed_and_tested(self):
        for version in sorted({claims()[0], running()}):
            with self.subTest(python=version):
                status, report = mypy("--python-version", version,
                                      str(CHECKOUT / "python" / "zubphoto"))
                self.assertEqual(status, 0, report)
                self.assertRegex(report, r"^Success: no issues found in \d+ source files\n$")

    def test_right_calls_pass_and_keep_their_types(self):
        status, report = mypy("-c", RIGHT)
        self.assertEqual((status, report), (0, "Success: no issues found in 1 source file\n"))

    def test_wrong_calls_are_flagged(self):
        _, report = mypy("-c", WRONG)
        calls = [number for number, line in enumerate(WRONG.splitlines(), 1)
                 if line.startswith(("zubphoto.", "wrong_type"))]
        self.assertEqual(error_lines(report), calls, report)

    def test_the_versions_claimed_are_those_tested(self):
        # CI runs the tests under Debian 12's Python 3.11 and Debian 13's
        # 3.13: the oldest claimed is the first, and each that runs them is
        # named.
        oldest, named = claims()
        self.assertEqual(oldest, "3.11")
        self.assertEqual(named, ["3.11", "3.13"])
        self.assertIn(running(), named)


if __name__ == "__main__":
    unittest.main()
