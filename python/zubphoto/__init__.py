"""Scale, turn and tone tkinter PhotoImages with the ZUBPhoto Tk extension.

The functions run the package's Tcl commands ``ZUB::imgtransform`` and
``ZUB::imgcopy`` in the Tcl interpreter that the photos belong to, loading
the library into it on first use.  They change nothing themselves: the
options, the order of the steps, the accepted values and the messages are
the commands' own (see the manual page ZUBPhoto(n))::

    import tkinter
    import zubphoto

    root = tkinter.Tk()
    photo = tkinter.PhotoImage(file="holiday.png")
    thumbnail = zubphoto.copy(photo, scale=25, rotate=90)
    zubphoto.transform(photo, bw=True)

Options, each left out when None:

scale     whole percentage: 1-99 shrinks before any turn, 101 and more
          enlarges after it; 100, 0 or less do nothing
scalex,   per-axis percentages, applied before any turn; the other axis
scaley    defaults to 100
rotate    90 (clockwise), 180 or 270; any other angle does nothing
gray      opaque gray over white
bw        opaque black and white by error diffusion (wins over gray)

Percentages and angles are Python ints, the tones bools (or 0 and 1); any
other value goes to Tcl as it is and is read with Tcl's integer or boolean
syntax, so "0x32" and "yes" are accepted and 1.5 or 2 for a tone are not.

The library is found in this order: the file named by the environment
variable ZUBPHOTO_LIBRARY; the build folder of the checkout when this
module runs from the source tree; the library of the same install when the
module was installed with ``cmake --install``; else Tcl's own
``package require ZUBPhoto``.
"""

from __future__ import annotations

import os
import tkinter
from pathlib import Path
from typing import Any

__all__ = ["copy", "load", "transform"]

_PACKAGE_FOLDER = Path(__file__).resolve().parent

# Written by cmake --install: the installed library's path, relative to the
# installed package folder, so that a staged (DESTDIR) install stays right.
_INSTALLED_LIBRARY = _PACKAGE_FOLDER / "installed-library.txt"


def _library_file(interp: Any) -> str | None:
    """Returns the library to load, or None for Tcl's package require."""
    named = os.environ.get("ZUBPHOTO_LIBRARY")
    if named:
        return named
    if not _INSTALLED_LIBRARY.is_file():
        # Run from the source tree: python/zubphoto beside the build folder.
        suffix = interp.call("info", "sharedlibextension")
        # Tcl 9 names its extensions' libraries with a tcl9 prefix.
        tcl9 = interp.getboolean(interp.call("package", "vsatisfies",
                                             interp.call("info", "patchlevel"), "9.0-"))
        prefix = "tcl9" if tcl9 else ""
        built = _PACKAGE_FOLDER.parent.parent / "build" / f"lib{prefix}ZUBPhoto1.0{suffix}"
        return str(built) if built.is_file() else None
    relative = _INSTALLED_LIBRARY.read_text(encoding="utf-8").strip()
    return os.path.normpath(_PACKAGE_FOLDER / relative)


def load(master: tkinter.Misc | tkinter.Image | None = None) -> str:
    """Loads the ZUBPhoto package into the Tcl interpreter of master.

    master is a widget, a PhotoImage or a Tcl interpreter (the tk
    attribute of either); None means tkinter's default root window.  Does
    nothing when the package is loaded already.  Returns the package's
    version.  A library that cannot be loaded raises tkinter.TclError with
    Tcl's message.
    """
    if master is None:
        master = tkinter._get_default_root("load zubphoto")
    interp = getattr(master, "tk", master)
    if not interp.call("info", "commands", "::ZUB::imgcopy"):
        library = _library_file(interp)
        if library is None:
            interp.call("package", "require", "ZUBPhoto")
        else:
            interp.call("load", library, "Zubphoto")
    return str(interp.call("package", "present", "ZUBPhoto"))


def _option_words(scale: Any, scalex: Any, scaley: Any, rotate: Any,
                  gray: Any, bw: Any) -> list[Any]:
    words: list[Any] = []
    for name, value in (("-scale", scale), ("-scalex", scalex), ("-scaley", scaley),
                        ("-rotate", rotate), ("-gray", gray), ("-bw", bw)):
        if value is not None:
            words += [name, value]
    return words


def _check_image(function: str, argument: str, image: Any) -> None:
    if not isinstance(image, tkinter.Image):
        raise TypeError(f"{function}() argument '{argument}' must be a tkinter.PhotoImage, "
                        f"not {type(image).__name__}")


def transform(photo: tkinter.PhotoImage, *, scale: int | None = None,
              scalex: int | None = None, scaley: int | None = None,
              rotate: int | None = None, gray: bool | None = None,
              bw: bool | None = None) -> tkinter.PhotoImage:
    """Transforms photo in place with ZUB::imgtransform and returns it.

    At least one option is needed.  The steps run in one order, whatever the
    order of the keywords: shrink or per-axis scale, turn, enlarge, then
    gray or black and white; a uniform enlargement is left out when scalex
    or scaley is given (other than -1).  Errors raise tkinter.TclError with the command's
    message: a bad value before any pixel changes, a step whose result
    cannot be made with the steps before it kept.
    """
    _check_image("transform", "photo", photo)
    words = _option_words(scale, scalex, scaley, rotate, gray, bw)
    load(photo)
    photo.tk.call("ZUB::imgtransform", photo.name, *words)
    return photo


def copy(src: tkinter.PhotoImage, dst: tkinter.PhotoImage | None = None, *,
         scale: int | None = None, scalex: int | None = None,
         scaley: int | None = None, rotate: int | None = None,
         gray: bool | None = None, bw: bool | None = None) -> tkinter.PhotoImage:
    """Copies src into dst with ZUB::imgcopy, transforms dst and returns it.

    dst takes src's pixels and size first; None makes a new PhotoImage in
    src's interpreter.  With no option the result is a plain copy.  The
    options and their order are those of transform(), except that a uniform
    enlargement is made whatever scalex and scaley hold.  Errors raise
    tkinter.TclError with the command's message; a bad value leaves both
    photos as they were.  Photos of two different interpreters raise
    ValueError.
    """
    _check_image("copy", "src", src)
    if dst is not None:
        _check_image("copy", "dst", dst)
        # A photo's name means nothing in another interpreter, or names
        # another photo there.
        if dst.tk is not src.tk:
            raise ValueError("copy(): src and dst belong to different Tcl interpreters")
    words = _option_words(scale, scalex, scaley, rotate, gray, bw)
    load(src)
    if dst is None:
        dst = tkinter.PhotoImage(master=src)
    src.tk.call("ZUB::imgcopy", src.name, dst.name, *words)
    return dst
