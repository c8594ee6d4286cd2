"""Where zubphoto finds the library and the Tcl helper of fit():
ZUBPHOTO_LIBRARY, the checkout's build folder, the library of the same
install, Tcl's package require; where cmake --install puts the module; and
the wheel that pip and python3 -m build make, installed into a fresh
virtual environment, offline. Each case runs a fresh python3."""

import json
import os
import shutil
import site
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ["ZUBPHOTO_BUILD_DIR"])
LIBRARY_NAME = "libZUBPhoto1.0.so"

# Loads the package into the default root, then reports the version, the
# library that Tcl loaded, the size of a turned photo and of a fitted one,
# the helper that fit() ran and the module's own version; or the error.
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
try:
    fitted = zubphoto.fit(photo, 1, 1)
    fit = [[fitted.width(), fitted.height()], str(zubphoto._helper_file())]
except FileNotFoundError:
    fit = None
print(json.dumps({"version": version, "library": loaded, "size": [photo.width(), photo.height()],
                  "fit": fit, "module": [zubphoto.__version__, zubphoto.__file__]}))
"""


def probe(pythonpath, python=sys.executable, **environment):
    """Runs PROBE in python with the module from pythonpath (None: the
    python's own), in a folder of its own, with the variables given (None
    unsets one); returns what it reports."""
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
        done = subprocess.run([str(python), "-c", PROBE], env=env, cwd=folder,
                              capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def loaded_from(library, module, helper=CHECKOUT / "share" / "zubphoto" / "reduce.tcl",
                version="1.0"):
    """What PROBE reports when the module in the folder module loads library,
    fit() runs helper (None: finds none) and the module has version."""
    return {"version": "1.0", "library": [str(library)], "size": [2, 4],
            "fit": None if helper is None else [[1, 1], str(helper)],
            "module": [version, str(Path(module) / "zubphoto" / "__init__.py")]}


def install(*arguments, destdir=None):
    """cmake --install of this build; the sanitizer runtimes stay out of it."""
    env = without_preload()
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), *arguments], env=env,
                   check=True, stdout=subprocess.DEVNULL)


def without_preload():
    """The environment for builds: the sanitizer runtimes stay out of them."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))


class FindingTheLibraryTest(ScratchTest):
    def test_zubphoto_library_comes_first(self):
        elsewhere = self.scratch / LIBRARY_NAME
        shutil.copy(BUILD / LIBRARY_NAME, elsewhere)
        self.assertEqual(probe(CHECKOUT / "python", ZUBPHOTO_LIBRARY=elsewhere,
                               TCLLIBPATH=BUILD), loaded_from(elsewhere, CHECKOUT / "python"))

    def test_a_missing_zubphoto_library_is_an_error(self):
        missing = self.scratch / LIBRARY_NAME
        reported = probe(CHECKOUT / "python", ZUBPHOTO_LIBRARY=missing)
        self.assertRegex(reported.get("error", ""), f'^couldn\'t load file "{missing}"')

    @unittest.skipUnless((CHECKOUT / "build" / LIBRARY_NAME).is_file(),
                         "the checkout has no build folder")
    def test_from_the_source_tree_the_checkouts_build(self):
        self.assertEqual(probe(CHECKOUT / "python"),
                         loaded_from(CHECKOUT / "build" / LIBRARY_NAME, CHECKOUT / "python"))

    def test_else_tcls_package_require(self):
        # The module alone, away from any checkout or install.
        shutil.copytree(CHECKOUT / "python" / "zubphoto", self.scratch / "zubphoto")
        self.assertEqual(probe(self.scratch, TCLLIBPATH=BUILD), loaded_from(
            BUILD / LIBRARY_NAME, self.scratch, helper=None, version="unknown"))

    def test_without_any_library_the_error_names_zubphoto_library(self):
        shutil.copytree(CHECKOUT / "python" / "zubphoto", self.scratch / "zubphoto")
        self.assertEqual(probe(self.scratch), {"error": (
            "can't find package ZUBPhoto: no ZUBPhoto library beside the module, in its install "
            "or in the checkout's build folder; set ZUBPHOTO_LIBRARY to the path of its file "
            "libZUBPhoto*.so")})


class InstalledModuleTest(ScratchTest):
    def test_another_prefix_in_debians_scheme(self):
        prefix = self.scratch / "prefix"
        install("--prefix", str(prefix))
        modules = prefix / "lib" / "python3" / "dist-packages"
        self.assertEqual(sorted(path.name for path in (modules / "zubphoto").iterdir()),
                         ["__init__.py", "installed-helpers.txt", "installed-library.txt",
                          "py.typed", "version.txt"])
        self.assertEqual(probe(modules), loaded_from(
            prefix / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME, modules,
            helper=prefix / "share" / "zubphoto" / "reduce.tcl"))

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
                staged = stage / prefix.lstrip("/")
                self.assertEqual(probe(stage / found[0].lstrip("/")), loaded_from(
                    staged / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME,
                    stage / found[0].lstrip("/"),
                    helper=staged / "share" / "zubphoto" / "reduce.tcl"))


class WheelTest(ScratchTest):
    def test_pip_and_build_make_a_wheel_that_a_fresh_venv_imports(self):
        # A copy of the checkout, so that the builds write nothing into it.
        source = self.scratch / "source"
        shutil.copytree(CHECKOUT, source, ignore=shutil.ignore_patterns(
            ".git", "build", "build-*", "__pycache__", "demo-results"))
        venv = self.scratch / "venv"
        # Debian's setuptools and wheel, seen from the venv: no network.
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                       check=True)
        python = venv / "bin" / "python"
        modules = Path(subprocess.run(
            [str(python), "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
            check=True, capture_output=True, text=True).stdout.strip())
        self.assertTrue(modules.is_relative_to(venv))
        env = dict(without_preload(), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                   PIP_DISABLE_PIP_VERSION_CHECK="1")
        env.pop("PYTHONPATH", None)
        expected = loaded_from(modules / "zubphoto" / LIBRARY_NAME, modules,
                               helper=modules / "zubphoto" / "reduce.tcl")

        subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-build-isolation",
                        str(source)], env=env, check=True)
        self.assertEqual(probe(None, python=python), expected)

        dist = self.scratch / "dist"
        subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation",
                        "--outdir", str(dist), str(source)], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        wheel = dist / f"zubphoto-1.0-py3-none-{platform}.whl"
        with zipfile.ZipFile(wheel) as archive:
            self.assertEqual(sorted(name for name in archive.namelist()
                                    if name.startswith("zubphoto/")),
                             [f"zubphoto/{name}" for name in ("__init__.py", LIBRARY_NAME,
                                                              "metadata.tcl", "py.typed",
                                                              "reduce.tcl",
                                                              "version.txt")])
            self.assertEqual(archive.read("zubphoto/reduce.tcl"),
                             (CHECKOUT / "share" / "zubphoto" / "reduce.tcl").read_bytes())
        subprocess.run([str(python), "-m", "pip", "uninstall", "--quiet", "--yes", "zubphoto"],
                       env=env, check=True)
        self.assertFalse((modules / "zubphoto").exists())
        subprocess.run([str(python), "-m", "pip", "install", "--quiet", str(wheel)],
                       env=env, check=True)
        self.assertEqual(probe(None, python=python), expected)


if __name__ == "__main__":
    unittest.main()
