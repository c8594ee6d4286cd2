"""The module's type hints as mypy reads them: no error in the module, even
strictly, and a caller's wrong value is caught."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]

CALLER = """
import tkinter
import zubphoto

root = tkinter.Tk()
photo = tkinter.PhotoImage(master=root)
turned: tkinter.PhotoImage = zubphoto.transform(photo, rotate=90, gray=True)
copied: tkinter.PhotoImage = zubphoto.copy(photo, photo, scale="0x32")
made: tkinter.PhotoImage = zubphoto.copy(photo, scale=50)
fitted: tkinter.PhotoImage = zubphoto.fit(photo, 200, 200)
zubphoto.transform(photo, rotate=90.0)
opened: tkinter.PhotoImage = zubphoto.open("photo.jpg", fit=(200, 200), master=root)
"""


def mypy(*arguments):
    """mypy's report on arguments, with its cache in a folder of its own."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", folder, *arguments],
                              cwd=folder, env={"MYPYPATH": str(CHECKOUT / "python")},
                              capture_output=True, text=True)
    return done.returncode, done.stdout


class TypingTest(unittest.TestCase):
    def test_the_module_has_no_error(self):
        for options in [], ["--strict"]:
            with self.subTest(options=options):
                self.assertEqual(mypy(*options, str(CHECKOUT / "python" / "zubphoto")),
                                 (0, "Success: no issues found in 1 source file\n"))

    def test_a_callers_float_angle_is_an_error(self):
        status, report = mypy("-c", CALLER)
        self.assertEqual(status, 1)
        self.assertEqual([line.split(": error: ")[0] for line in report.splitlines()
                          if ": error: " in line], ["<string>:11"])
        self.assertIn('Argument "rotate" to "transform" has incompatible type "float"', report)


if __name__ == "__main__":
    unittest.main()
