"""Where zubphoto finds the library, the packages built beside it and the
programs' Tcl modules: ZUBPHOTO_LIBRARY, the checkout's build folder, the
library of the same install, Tcl's package require; where cmake --install
puts the module; and the wheel that pip and python3 -m build make,
installed into a fresh virtual environment, offline, reading every format
as the checkout does. Each case runs a fresh python3."""

import os
import shutil
import site
import struct
import subprocess
import sys
import sysconfig
import tkinter
import unittest
import zipfile
from pathlib import Path

import zubphoto
from helper import BUILD, CHECKOUT, RootTest, ScratchTest, card_photo, colour_photo, run_python
from helper import without_preload

LIBRARY_NAME = "libZUBPhoto1.0.so"

# Loads the package into the default root, then reports the version, the
# library that Tcl loaded, the size of a turned photo and of a fitted one,
# the Tcl module that fit() ran and the module's own version; or the error.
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
    fit = [[fitted.width(), fitted.height()], str(zubphoto._library.module_file("files.tcl"))]
except FileNotFoundError:
    fit = None
print(json.dumps({"version": version, "library": loaded, "size": [photo.width(), photo.height()],
                  "fit": fit, "module": [zubphoto.__version__, zubphoto.__file__]}))
"""

# Opens each file named on the command line with open(), open() with a fit
# and open_all() with a fit, and reports for each the size and the colours
# of each photo, then the files of every library loaded.
OPENER = """
import hashlib, json, sys, tkinter, zubphoto
root = tkinter.Tk()
files = sys.argv[1:]
def digest(photo):
    colours = " ".join(root.tk.call(photo, "data")) if photo.width() else ""
    return [photo.width(), photo.height(), hashlib.sha256(colours.encode()).hexdigest()]
made = [[digest(zubphoto.open(file)), digest(zubphoto.open(file, fit=(20, 20)))] for file in files]
together = [digest(photo) for photo in zubphoto.open_all(files, fit=(20, 20))]
loaded = sorted(root.tk.splitlist(entry)[0] for entry in root.tk.splitlist(root.tk.call("info", "loaded")))
print(json.dumps({"photos": made, "together": together, "loaded": loaded}))
"""


def loaded_from(library, module, helpers=CHECKOUT / "share" / "zubphoto", version="1.0"):
    """What PROBE reports when the module in the folder module loads library,
    fit() runs the modules in helpers (None: finds none) and the module has
    version."""
    return {"version": "1.0", "library": [str(library)], "size": [2, 4],
            "fit": None if helpers is None else [[1, 1], str(Path(helpers) / "files.tcl")],
            "module": [version, str(Path(module) / "zubphoto" / "__init__.py")]}


def run(*command, env=None):
    """Runs a build or install step, its output shown only when it fails."""
    done = subprocess.run([str(word) for word in command], env=env, capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed:\n{done.stdout}{done.stderr}")


def install(*arguments, destdir=None):
    """cmake --install of this build; the sanitizer runtimes stay out of it."""
    env = without_preload()
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    run("cmake", "--install", BUILD, *arguments, env=env)


def built_packages():
    """The build's list of the packages it made beside the library: their
    names and folders."""
    return [tuple(line.split("\t")) for line in
            (BUILD / "packages.txt").read_text(encoding="utf-8").splitlines()]


def bmp_file(path):
    """A 3 x 2 BMP of a version 5 header with alpha, written by hand."""
    header = struct.pack("<IiiHHIIiiII4I", 124, 3, 2, 1, 32, 3, 24, 2835, 2835, 0, 0,
                         0xFF0000, 0xFF00, 0xFF, 0xFF000000).ljust(124, b"\0")
    pixels = bytes(range(24))
    offset = 14 + len(header)
    path.write_bytes(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
                     + header + pixels)


class FindingTheLibraryTest(ScratchTest):
    def test_zubphoto_library_comes_first(self):
        elsewhere = self.scratch / LIBRARY_NAME
        shutil.copy(BUILD / LIBRARY_NAME, elsewhere)
        self.assertEqual(run_python(PROBE, CHECKOUT / "python", ZUBPHOTO_LIBRARY=elsewhere,
                                    TCLLIBPATH=BUILD), loaded_from(elsewhere, CHECKOUT / "python"))

    def test_a_missing_zubphoto_library_is_an_error(self):
        missing = self.scratch / LIBRARY_NAME
        reported = run_python(PROBE, CHECKOUT / "python", ZUBPHOTO_LIBRARY=missing)
        self.assertRegex(reported.get("error", ""), f'^couldn\'t load file "{missing}"')

    @unittest.skipUnless((CHECKOUT / "build" / LIBRARY_NAME).is_file(),
                         "the checkout has no build folder")
    def test_from_the_source_tree_the_checkouts_build(self):
        self.assertEqual(run_python(PROBE, CHECKOUT / "python"),
                         loaded_from(CHECKOUT / "build" / LIBRARY_NAME, CHECKOUT / "python"))

    def test_else_tcls_package_require(self):
        # The module alone, away from any checkout or install.
        shutil.copytree(CHECKOUT / "python" / "zubphoto", self.scratch / "zubphoto")
        self.assertEqual(run_python(PROBE, self.scratch, TCLLIBPATH=BUILD), loaded_from(
            BUILD / LIBRARY_NAME, self.scratch, helpers=None, version="unknown"))

    def test_without_any_library_the_error_names_zubphoto_library(self):
        shutil.copytree(CHECKOUT / "python" / "zubphoto", self.scratch / "zubphoto")
        self.assertEqual(run_python(PROBE, self.scratch), {"error": (
            "can't find package ZUBPhoto: no ZUBPhoto library beside the module, in its install "
            "or in the checkout's build folder; set ZUBPHOTO_LIBRARY to the path of its file "
            "libZUBPhoto*.so")})


class MissingPackageTest(RootTest):
    """A format's package missing beside the library, or there and broken:
    what open() says of each is true."""

    def layout(self, broken):
        """A library with the build's list beside it and, of the WebP package,
        nothing, or a library that does not load."""
        folder = self.scratch / "layout"
        folder.mkdir()
        shutil.copy(BUILD / LIBRARY_NAME, folder)
        shutil.copy(BUILD / "packages.txt", folder)
        for name, package in built_packages():
            if name != "zubphoto::webp":
                shutil.copytree(BUILD / package, folder / package)
            elif broken:
                shutil.copytree(BUILD / package, folder / package)
                for library in (folder / package).glob("*.so"):
                    library.write_bytes(b"not a library")
        return folder

    def test_the_message_says_what_is_true(self):
        self.require("zubphoto::webp")
        webp = self.scratch / "card.webp"
        card_photo(self.root, 8, 8).write(str(webp), format="zubwebp")
        probe = ("import sys, tkinter, zubphoto, json\nroot = tkinter.Tk()\ntry:\n"
                 "    zubphoto.open(sys.argv[1])\nexcept tkinter.TclError as error:\n"
                 "    print(json.dumps(str(error)))\n")
        for broken, message in [
            (False, "^reading WebP images needs the zubphoto::webp package, which is built only "
                    "where libwebp is \\(Debian: apt-get install libwebp-dev, then build ZUBPhoto "
                    "again\\)$"),
            (True, "^reading WebP images needs the zubphoto::webp package, which is installed but "
                   "does not load: couldn't load file \".*libZUBPhotoWebP1.0.so\": .*"),
        ]:
            with self.subTest(broken=broken):
                folder = self.layout(broken)
                self.assertRegex(run_python(probe, CHECKOUT / "python", sys.executable, webp,
                                            ZUBPHOTO_LIBRARY=folder / LIBRARY_NAME), message)
                shutil.rmtree(folder)


class InstalledModuleTest(ScratchTest):
    def test_another_prefix_in_debians_scheme(self):
        prefix = self.scratch / "prefix"
        install("--prefix", str(prefix))
        modules = prefix / "lib" / "python3" / "dist-packages"
        self.assertEqual(sorted(path.name for path in (modules / "zubphoto").iterdir()),
                         sorted(["installed-helpers.txt", "installed-library.txt", "version.txt"]
                                + [path.name for path in (CHECKOUT / "python" / "zubphoto").iterdir()
                                   if path.suffix in (".py", ".typed")]))
        library = prefix / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME
        self.assertEqual(run_python(PROBE, modules), loaded_from(
            library, modules, helpers=prefix / "share" / "zubphoto"))
        # ZUBPHOTO_LIBRARY comes first there too.
        elsewhere = self.scratch / LIBRARY_NAME
        shutil.copy(BUILD / LIBRARY_NAME, elsewhere)
        self.assertEqual(run_python(PROBE, modules, ZUBPHOTO_LIBRARY=elsewhere), loaded_from(
            elsewhere, modules, helpers=prefix / "share" / "zubphoto"))
        # The packages beside the installed library are its list's, and
        # those that open() loads.
        self.assertEqual((library.parent / "packages.txt").read_text(encoding="utf-8"),
                         "".join(f"{name}\t../{folder}\n" for name, folder in built_packages()))
        bmp = self.scratch / "photo.bmp"
        bmp_file(bmp)
        opened = run_python(OPENER, modules, sys.executable, bmp)
        self.assertEqual([library for library in opened["loaded"] if "ZUBPhoto" in library],
                         [str(library), str(prefix / "lib" / "tcltk" / "ZUBPhotoBMP1.0"
                                            / "libZUBPhotoBMP1.0.so")])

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
                self.assertEqual(run_python(PROBE, stage / found[0].lstrip("/")), loaded_from(
                    staged / "lib" / "tcltk" / "ZUBPhoto1.0" / LIBRARY_NAME,
                    stage / found[0].lstrip("/"), helpers=staged / "share" / "zubphoto"))


class WheelTest(RootTest):
    def sample_files(self):
        """A file of each format that the build reads by a package of its
        own, and a PNG."""
        files = [self.scratch / "card.png"]
        card_photo(self.root, 48, 32).write(str(files[0]), format="png")
        packages = dict(built_packages())
        colour = colour_photo(self.root, 64, 48)
        writers = {"zubphoto::jpeg": [("photo.jpg", "zubjpeg")],
                   "zubphoto::webp": [("photo.webp", "zubwebp")],
                   "zubphoto::heif": [("photo.heic", "zubheic"), ("photo.avif", "zubavif")]}
        for package in packages:
            for name, photo_format in writers.get(package, []):
                self.root.tk.call("package", "require", package)
                files.append(self.scratch / name)
                colour.write(str(files[-1]), format=photo_format)
        if "zubphoto::bmp" in packages:
            files.append(self.scratch / "photo.bmp")
            bmp_file(files[-1])
        return files

    def test_pip_and_build_make_a_wheel_that_reads_every_format_from_a_fresh_venv(self):
        files = self.sample_files()
        checkout = run_python(OPENER, CHECKOUT / "python", sys.executable, *files,
                              ZUBPHOTO_LIBRARY=BUILD / LIBRARY_NAME)
        # A copy of the checkout, so that the builds write nothing into it,
        # without what .gitignore names (the suite's scratch folders hold
        # FIFOs) or a type checker's caches, which a user's tree may hold:
        # the wheel carries the files of the module alone all the same.
        source = self.scratch / "source"
        shutil.copytree(CHECKOUT, source, ignore=shutil.ignore_patterns(
            ".git", "build", "build-*", "__pycache__", "demo-results", "tcltest-scratch-*",
            ".mypy_cache"))
        (source / "python" / "zubphoto" / "stray.txt").write_text("not the module's\n")
        venv = self.scratch / "venv"
        # Debian's setuptools and wheel, seen from the venv: no network.
        run(sys.executable, "-m", "venv", "--system-site-packages", venv)
        python = venv / "bin" / "python"
        modules = Path(subprocess.run(
            [str(python), "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
            check=True, capture_output=True, text=True).stdout.strip())
        self.assertTrue(modules.is_relative_to(venv))
        env = dict(without_preload(), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                   PIP_DISABLE_PIP_VERSION_CHECK="1")
        env.pop("PYTHONPATH", None)
        expected = loaded_from(modules / "zubphoto" / LIBRARY_NAME, modules,
                               helpers=modules / "zubphoto" / "share")

        def check_installed():
            self.assertEqual(run_python(PROBE, None, python), expected)
            opened = run_python(OPENER, None, python, *files)
            self.assertEqual((opened["photos"], opened["together"]),
                             (checkout["photos"], checkout["together"]))
            # Every built package but zubphoto::png, whose format the module
            # does not read with yet (it reads PNG through Tk's png), and
            # zubphoto::meta, which save() loads.
            ours = [library for library in opened["loaded"] if "ZUBPhoto" in library]
            self.assertEqual(sorted(Path(library).relative_to(modules / "zubphoto").parts[:-1]
                                    for library in ours),
                             sorted([()] + [(folder,) for name, folder in built_packages()
                                            if name not in ("zubphoto::png", "zubphoto::meta")]))

        run(python, "-m", "pip", "install", "--quiet", "--no-build-isolation", source, env=env)
        check_installed()

        dist = self.scratch / "dist"
        run(sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", dist, source,
            env=env)
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        wheel = dist / f"zubphoto-1.0-py3-none-{platform}.whl"
        with zipfile.ZipFile(wheel) as archive:
            contents = sorted(name for name in archive.namelist() if name.startswith("zubphoto/"))
            self.assertEqual(contents, self.expected_contents())
            for module in (CHECKOUT / "share" / "zubphoto").iterdir():
                self.assertEqual(archive.read(f"zubphoto/share/{module.name}"), module.read_bytes())
        run(python, "-m", "pip", "uninstall", "--quiet", "--yes", "zubphoto", env=env)
        self.assertFalse((modules / "zubphoto").exists())
        run(python, "-m", "pip", "install", "--quiet", wheel, env=env)
        check_installed()

    def expected_contents(self):
        """The wheel's files: the module, the build's libraries, its list
        of packages with each package's folder as the build has it, and
        the programs' Tcl modules."""
        names = [path.name for path in (CHECKOUT / "python" / "zubphoto").iterdir()
                 if path.suffix in (".py", ".typed")]
        names += ["version.txt", "packages.txt"]
        names += [path.name for path in BUILD.glob("lib*ZUBPhoto1.0.so")]
        for _, folder in built_packages():
            names += [f"{folder}/{path.name}" for path in (BUILD / folder).iterdir()]
        names += [f"share/{path.name}" for path in (CHECKOUT / "share" / "zubphoto").iterdir()]
        return sorted(f"zubphoto/{name}" for name in names)


if __name__ == "__main__":
    unittest.main()
