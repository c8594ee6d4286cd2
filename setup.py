"""The build of the zubphoto wheel (see pyproject.toml): the tkinter module,
with what it finds beside itself once installed: the ZUBPhoto library and
the packages that the CMake build of this checkout makes beside it (the
photo formats), as the build lays them out, the programs' Tcl modules that
open() and save() run, and the build's version."""

import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

CHECKOUT = Path(__file__).resolve().parent
# Not "build": that is the checkout's own CMake build folder.
BUILD_BASE = "build-wheel"


def project_version():
    """The version of the project() line of CMakeLists.txt, the one place
    that keeps it."""
    text = (CHECKOUT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(ZUBPhoto VERSION (\S+)", text, re.MULTILINE)
    if not found:
        raise SystemExit("setup.py: no 'project(ZUBPhoto VERSION ...)' line in CMakeLists.txt")
    return found.group(1)


VERSION = project_version()
# setuptools writes its metadata here rather than into python/.
(CHECKOUT / BUILD_BASE).mkdir(exist_ok=True)


class BuildWithLibrary(build_py):
    """The module, plus what it finds beside itself once installed."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "zubphoto"
        cmake_build = self.build_libraries()
        # The library of each Tcl generation built: Tcl 9 names its own with
        # a tcl9 prefix.
        libraries = sorted(cmake_build.glob(f"lib*ZUBPhoto{VERSION}.so"))
        if not libraries:
            raise SystemExit(f"setup.py: CMake made no libZUBPhoto{VERSION} in {cmake_build}")
        for library in libraries:
            shutil.copy2(library, package)
        # The packages of the build's list, each in its folder as the build
        # has it beside the library, the list with them.
        listed = cmake_build / "packages.txt"
        for line in listed.read_text(encoding="utf-8").splitlines():
            folder = line.split("\t")[1]
            shutil.copytree(cmake_build / folder, package / folder, dirs_exist_ok=True)
        shutil.copy2(listed, package)
        shutil.copytree(CHECKOUT / "share" / "zubphoto", package / "share", dirs_exist_ok=True)
        (package / "version.txt").write_text(VERSION + "\n", encoding="utf-8")

    def build_libraries(self):
        """The CMake build's folder, once it has made the libraries and the
        packages: no tests, in the build type that is shipped."""
        cmake_build = CHECKOUT / BUILD_BASE / "cmake"
        subprocess.run(["cmake", "-S", str(CHECKOUT), "-B", str(cmake_build),
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(cmake_build), "-j", str(os.cpu_count() or 1)],
                       check=True, stdout=subprocess.DEVNULL)
        return cmake_build


class WithLibrary(Distribution):
    """A distribution that holds a shared library, installed with the
    platform's own modules."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """Tagged for this platform, since it holds a shared library, but for
    every CPython 3, since the library is loaded by Tcl, not by Python."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(
    version=VERSION,
    distclass=WithLibrary,
    package_dir={"": "python"},
    packages=["zubphoto"],
    # The module's files and what build_py adds, not whatever else lies in
    # the checkout's package folder (a type checker's cache, say).
    include_package_data=False,
    package_data={"zubphoto": ["py.typed"]},
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    options={"build": {"build_base": BUILD_BASE},
             "egg_info": {"egg_base": BUILD_BASE}},
)
