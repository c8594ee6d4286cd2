"""Where the module finds the ZUBPhoto library, the packages built beside it
(the photo formats) and the programs' Tcl modules, and how it loads them
into a Tcl interpreter."""

from __future__ import annotations

import os
import re
import tkinter
from pathlib import Path
from typing import Any

PACKAGE_FOLDER = Path(__file__).resolve().parent
CHECKOUT = PACKAGE_FOLDER.parent.parent

# Written by cmake --install: the way from the installed package folder to
# the installed library and to the programs' Tcl modules, relative, so that
# a staged (DESTDIR) install stays right.
_INSTALLED_LIBRARY = PACKAGE_FOLDER / "installed-library.txt"
_INSTALLED_MODULES = PACKAGE_FOLDER / "installed-helpers.txt"

# The programs' Tcl module that the module runs; it sources the others it
# needs (share/zubphoto).
ENTRY_MODULE = "files.tcl"

# The list of the packages that the build made beside the library: a line
# for each, its name and its folder (relative to the list's) with a tab
# between. The build, an install and a wheel each put it beside the
# library.
PACKAGE_LIST = "packages.txt"


def version() -> str:
    """The version of the build the module belongs to: written beside it
    when it is installed, else that of the checkout's CMakeLists.txt."""
    written = PACKAGE_FOLDER / "version.txt"
    if written.is_file():
        return written.read_text(encoding="utf-8").strip()
    try:
        project = (CHECKOUT / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError:
        return "unknown"
    found = re.search(r"^project\(ZUBPhoto VERSION (\S+)", project, re.MULTILINE)
    return found.group(1) if found else "unknown"


def _installed_path(record: Path) -> Path:
    return Path(os.path.normpath(PACKAGE_FOLDER / record.read_text(encoding="utf-8").strip()))


def library_file(interp: Any) -> str | None:
    """The library to load, or None for Tcl's package require: the one
    ZUBPHOTO_LIBRARY names, the one beside the module (a wheel), the one of
    the same cmake --install, or the checkout's build folder's."""
    named = os.environ.get("ZUBPHOTO_LIBRARY")
    if named:
        return named
    suffix = interp.call("info", "sharedlibextension")
    # Tcl 9 names its extensions' libraries with a tcl9 prefix.
    tcl9 = interp.getboolean(interp.call("package", "vsatisfies",
                                         interp.call("info", "patchlevel"), "9.0-"))
    file_name = f"lib{'tcl9' if tcl9 else ''}ZUBPhoto{version()}{suffix}"
    if (PACKAGE_FOLDER / file_name).is_file():
        return str(PACKAGE_FOLDER / file_name)
    if _INSTALLED_LIBRARY.is_file():
        return str(_installed_path(_INSTALLED_LIBRARY))
    built = CHECKOUT / "build" / file_name
    return str(built) if built.is_file() else None


def load(interp: Any) -> str:
    """Loads the package into the interpreter unless it is there; returns
    its version."""
    if not interp.call("info", "commands", "::ZUB::imgcopy"):
        library = library_file(interp)
        if library is not None:
            interp.call("load", library, "Zubphoto")
            register_packages(interp, Path(library).parent)
        else:
            try:
                interp.call("package", "require", "ZUBPhoto")
            except tkinter.TclError as error:
                raise tkinter.TclError(
                    f"{error}: no ZUBPhoto library beside the module, in its install or in the "
                    "checkout's build folder; set ZUBPHOTO_LIBRARY to the path of its file "
                    f"libZUBPhoto*{interp.call('info', 'sharedlibextension')}"
                ) from None
    return str(interp.call("package", "present", "ZUBPhoto"))


def register_packages(interp: Any, folder: Path) -> None:
    """Makes the packages that the list beside the library names known to
    the interpreter, as Tcl's own search makes those it finds: each
    package's index is read with dir naming its folder. A package already
    known by another index of the same version is then this one."""
    try:
        lines = (folder / PACKAGE_LIST).read_text(encoding="utf-8").splitlines()
    except FileNotFoundError:
        return
    for line in lines:
        _, _, place = line.partition("\t")
        package = os.path.normpath(folder / place)
        if os.path.isfile(os.path.join(package, "pkgIndex.tcl")):
            interp.call("apply", "{dir} {source [file join $dir pkgIndex.tcl]}", package)


def module_file(name: str) -> Path:
    """A Tcl module of the programs: beside the module (a wheel), in the
    same install, or in the checkout."""
    candidates = [PACKAGE_FOLDER / "share" / name]
    if _INSTALLED_MODULES.is_file():
        candidates.append(_installed_path(_INSTALLED_MODULES) / name)
    candidates.append(CHECKOUT / "share" / "zubphoto" / name)
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"zubphoto: {name} not found in any of: "
                            + ", ".join(str(candidate.parent) for candidate in candidates))


def source_modules(interp: Any) -> None:
    """Sources the programs' Tcl modules into the interpreter unless they
    are there, after the package they need."""
    entry = module_file(ENTRY_MODULE)
    load(interp)
    if not interp.call("info", "commands", "::zubphoto::files::save"):
        interp.call("source", str(entry))


def words(interp: Any, value: object) -> list[str]:
    """The words of a Tcl list as str. tkinter gives a Tcl value as what Tcl
    holds it as (a word that Tcl also holds as a list, as a tuple): their
    text is asked of Tcl."""
    return [str(word) for word in interp.splitlist(interp.call("format", "%s", value))]


def error_code(interp: Any) -> list[str]:
    """The error code of the interpreter's last failed call, as words."""
    return [str(word) for word in interp.splitlist(interp.eval("set ::errorCode"))]
