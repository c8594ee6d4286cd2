"""Where zubphoto finds the library: ZUBPHOTO_LIBRARY, the checkout's build
folder, the library of the same install, Tcl's package require; and where
cmake --install puts the module. Each case runs a fresh python3."""

import json
import os
import shutil
import site
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ["ZUBPHOTO_BUILD_DIR"])
LIBRARY_NAME = "libZUBPhoto1.0.so"

# Loads the package into the default root, then reports the version, the
# library that Tcl loaded and the size of a turned photo; or the error.
PROBE = """
import json, tkinter, zubphoto
root = tkinter.Tk()
try:
    version = zubphoto.load()
except tkinter.TclError as error:
    print(json.dumps({"error": str(error)}))
    raise SystemExit
photo = zubphoto.transform(tkinter.PhotoImage(width=4, height=2), rotate=90)
loaded = [root.tk.splitlist(entry)[0] for entry in root.tk.splitlist(root.tk.call("info", "loaded", ""))
          if root.tk.splitlist(entry)[1] == "Zubphoto"]
print(json.dumps({"version": version, "library": loaded, "size": [photo.width(), photo.height()]}))
"""


def probe(pythonpath, **environment):
    """Runs PROBE with the module from pythonpath, in a folder of its own,
    with the variables given (None unsets one); returns what it reports."""
    env = dict(os.environ, PYTHONPATH=str(pythonpath), PYTHONDONTWRITEBYTECODE="1")
    env.pop("ZUBPHOTO_LIBRARY", None)
    env.pop("TCLLIBPATH", None)
    for name, value in environment.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([sys.executable, "-c", PROBE], env=env, cwd=folder,
                              capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def loaded_from(library):
    return {"version": "1.0", "library": [str(library)], "size": [2, 4]}


def install(*arguments, destdir=None):
    """cmake --install of this build; the sanitizer runtimes stay out of it."""
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), *arguments], env=env,
                   check=True, stdout=subprocess.DEVNULL)


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))


class FindingTheLibraryTest(ScratchTest):
    def test_zubphoto_library_comes_first(self):
        elsewhere = self.scratch / LIBRARY_NAME
        shutil.copy(BUILD / LIBRARY_NAME, elsewhere)
        self.assertEqual(probe(CHECKOUT / "python", ZUBPHOTO_LIBRARY=elsewhere,
                               TCLLIBPATH=BUILD), loaded_from(elsewhere))

    def test_a_missing_zubphoto_library_is_an_error(self):
        missing = self.scratch / LIBRARY_NAME
        reported = probe(CHECKOUT / "python", ZUBPHOTO_LIBRARY=missing)
        self.assertRegex(reported.get("error", ""), f'^couldn\'t load file "{missing}"')

    @unittest.skipUnless((CHECKOUT / "build" / LIBRARY_NAME).is_file(),
                         "the checkout has no build folder")
    def test_from_the_source_tree_the_checkouts_build(self):
        self.assertEqual(probe(CHECKOUT / "python"),
                         loaded_from(CHECKOUT / "build" / LIBRARY_NAME))

    def test_else_tcls_package_require(self):
        shutil.copytree(CHECKOUT / "python" / "zubphoto", self.scratch / "zubphoto")
        self.assertEqual(probe(self.scratch, TCLLIBPATH=BUILD), loaded_from(BUILD / LIBRARY_NAME))


class InstalledModuleTest(ScratchTest):
    def test_another_prefix_in_debians_scheme(self):
        prefix = self.scratch / "prefix"
        install("--prefix", str(prefix))
        modules = prefix / "lib" / "python3" / "dist-packages"
        self.assertEqual(sorted(path.name for path in (modules / "zubphoto").iterdir()),
                         ["__init__.py", "installed-helpers.txt", "installed-library.txt",
                          "py.typed", "version.txt"])
        self.assertEqual(probe(modules),
                         loaded_from(prefix / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME))

    def test_usr_and_usr_local_where_python3_looks(self):
        # Staged installs: the module finds the library through the stage.
        for prefix in "/usr", "/usr/local":
            with self.subTest(prefix=prefix):
                stage = self.scratch / prefix.strip("/").replace("/", "-")
                install("--prefix", prefix, destdir=stage)
                found = [folder for folder in site.getsitepackages()
                         if (stage / folder.lstrip("/") / "zubphoto" / "__init__.py").is_file()]
                self.assertEqual(len(found), 1)
                self.assertTrue(found[0].startswith(prefix + "/lib/"))
                self.assertEqual(probe(stage / found[0].lstrip("/")), loaded_from(
                    stage / prefix.lstrip("/") / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME))


if __name__ == "__main__":
    unittest.main()
