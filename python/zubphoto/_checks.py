"""The checks of the functions' arguments, made before anything runs: each
refusal is a TypeError or a ValueError that names the function and the
argument as it is spelled."""

from __future__ import annotations

import errno
import operator
import os
import sys
import tkinter
from typing import Any

import _tkinter

# The commands keep percentages and sides in 32 bits; Tcl reads a larger
# number up to 2**32 - 1 as a negative one, which does nothing.
LARGEST_NUMBER = 2 ** 31 - 1

ANGLES = (0, 90, 180, 270)


def _pillow_photo_type() -> type | None:
    """Pillow's photo class where the program has imported it: a photo of
    it cannot be had otherwise."""
    found = getattr(sys.modules.get("PIL.ImageTk"), "PhotoImage", None)
    return found if isinstance(found, type) else None


def _is_photo(value: object) -> bool:
    pillow = _pillow_photo_type()
    return isinstance(value, tkinter.PhotoImage) or (pillow is not None and isinstance(value, pillow))


def application_destroyed(interp: Any) -> bool:
    """Whether the interpreter's Tk application has been destroyed: every
    Tk command then fails, its images gone with it."""
    return bool(interp.getboolean(interp.eval("catch {winfo exists .}")))


def photo(function: str, argument: str, value: Any) -> tuple[Any, str]:
    """The interpreter and Tcl name of a photo argument, which must name a
    photo image that still exists. Once the application is destroyed, its
    error is tkinter's own."""
    if not _is_photo(value):
        raise TypeError(f"{function}() argument '{argument}' must be a tkinter.PhotoImage "
                        f"or PIL.ImageTk.PhotoImage, not {type(value).__name__}")
    # Pillow's photo keeps the tkinter.PhotoImage that it wraps, whose name
    # its __del__() sets to None when it deletes the image.
    wrapped = getattr(value, "_PhotoImage__photo", value)
    interp, name = value.tk, getattr(wrapped, "name", None)
    if not isinstance(name, str):
        raise ValueError(f"{function}() argument '{argument}' is a photo that no longer "
                         "exists: it was deleted")
    try:
        kind = interp.call("image", "type", name)
    except tkinter.TclError as error:
        if application_destroyed(interp):
            raise
        raise ValueError(f"{function}() argument '{argument}' is a photo that no longer "
                         f"exists: {error}") from None
    if kind != "photo":
        raise ValueError(f"{function}() argument '{argument}' names a {kind} image, "
                         f"not a photo: {name}")
    return interp, name


def _live(interp: Any) -> Any:
    """The interpreter, once its Tk application is seen to be there: else
    tkinter's own error for a destroyed one."""
    interp.call("image", "types")
    return interp


def interpreter(function: str, master: Any, *, photos: bool = False) -> Any:
    """The interpreter of master: a widget or an interpreter (and, where
    photos is true, a photo); None is tkinter's default root."""
    if master is None:
        # tkinter's own rule for a missing master, which its stubs leave out.
        master = tkinter._get_default_root(f"run zubphoto.{function}()")  # type: ignore[attr-defined]
    if isinstance(master, tkinter.Misc) or (photos and (_is_photo(master)
                                                        or isinstance(master, tkinter.Image))):
        return _live(master.tk)
    if isinstance(master, _tkinter.TkappType):
        return _live(master)
    wanted = "a tkinter widget, photo or interpreter" if photos else "a tkinter widget or interpreter"
    raise TypeError(f"{function}() argument 'master' must be {wanted}, "
                    f"not {type(master).__name__}")


def integer(function: str, argument: str, value: Any, interp: Any) -> int:
    """An int, or a string that Tcl reads as an integer; not a bool."""
    if isinstance(value, str):
        try:
            return int(interp.getint(value))
        except (tkinter.TclError, ValueError):
            raise TypeError(f"{function}() argument '{argument}' must be int, "
                            f"not str {value!r}") from None
    if isinstance(value, bool):
        raise TypeError(f"{function}() argument '{argument}' must be int, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{function}() argument '{argument}' must be int, "
                        f"not {type(value).__name__}") from None


def positive(function: str, argument: str, value: Any, interp: Any) -> int:
    number = integer(function, argument, value, interp)
    if not 1 <= number <= LARGEST_NUMBER:
        raise ValueError(f"{function}() argument '{argument}' must be from 1 to "
                         f"{LARGEST_NUMBER}, not {number}")
    return number


def flag(function: str, argument: str, value: Any) -> int:
    """A bool, or 0 or 1, as 0 or 1."""
    if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
        return int(value)
    raise TypeError(f"{function}() argument '{argument}' must be a bool (or 0 or 1), "
                    f"not {type(value).__name__} {value!r}")


def option_words(function: str, interp: Any, scale: Any, scalex: Any, scaley: Any,
                 rotate: Any, gray: Any, bw: Any) -> list[Any]:
    """The commands' option words, each value checked and converted."""
    words: list[Any] = []
    for name, value in (("scale", scale), ("scalex", scalex), ("scaley", scaley)):
        if value is not None:
            words += [f"-{name}", positive(function, name, value, interp)]
    if rotate is not None:
        angle = integer(function, "rotate", rotate, interp)
        if angle not in ANGLES:
            raise ValueError(f"{function}() argument 'rotate' must be 0, 90, 180 or 270, "
                             f"not {angle}")
        words += ["-rotate", angle]
    for name, value in (("gray", gray), ("bw", bw)):
        if value is not None:
            words += [f"-{name}", flag(function, name, value)]
    return words


def destination(function: str, src_interp: Any, dst: object) -> None:
    """dst must be None or a photo of src's interpreter."""
    if dst is None:
        return
    dst_interp, _ = photo(function, "dst", dst)
    # A photo's name means nothing in another interpreter, or names another
    # photo there.
    if dst_interp is not src_interp:
        raise ValueError(f"{function}(): src and dst belong to different Tcl interpreters")


def path(function: str, argument: str, value: Any, item: str = "") -> str:
    """A str or os.PathLike path as a str; item says which of a collection
    it is."""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{function}() argument '{argument}'{item} must be str or os.PathLike, "
                        f"not {type(value).__name__}")
    file = os.fspath(value)
    if not isinstance(file, str):
        raise TypeError(f"{function}() argument '{argument}'{item} must be a str path, "
                        f"not {type(file).__name__}")
    return file


def tcl_name(function: str, argument: str, interp: Any, file: str, item: str = "") -> str:
    """The name under which Tcl opens the file that Python names file. A
    relative name is given from ./, so that no name starts with a word
    that Tcl or Tk read as something else: a | (open's command to run, or
    exec's pipe), < or > (exec's redirections), ~ (Tcl 8's home folder), -
    (Tk's options, the programs' standard output). A name that Tcl would
    take for another file is refused: an empty one, one with a NUL in it
    (the system's name ends there), or one whose bytes are not those that
    Tcl's system encoding gives it (bytes that are not UTF-8 in a name, say)."""
    if not file:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), file)
    if "\0" in file:
        raise ValueError(f"{function}() argument '{argument}'{item}: embedded null byte")
    system = interp.call("encoding", "system")
    if bytes(interp.call("encoding", "convertto", system, file)) != os.fsencode(file):
        raise ValueError(f"{function}() argument '{argument}'{item} is a name that Tcl would "
                         f"take for another file (its bytes are not {system}): {file!r}")
    return file if os.path.isabs(file) else os.path.join(os.curdir, file)


def paths(function: str, value: Any) -> list[str]:
    """A collection or an iterator of paths, as a list of str; a str, which
    is a sequence of one-letter paths, or a single path refused."""
    if isinstance(value, (str, bytes, os.PathLike)) or not hasattr(value, "__iter__"):
        raise TypeError(f"{function}() argument 'paths' must be a collection of paths, "
                        f"not {type(value).__name__}")
    return [path(function, "paths", item, f" item {place}") for place, item in enumerate(value)]


def box(function: str, fit: Any, interp: Any) -> list[int] | None:
    if fit is None:
        return None
    if not isinstance(fit, (tuple, list)) or len(fit) != 2:
        raise TypeError(f"{function}() argument 'fit' must be a (width, height) pair, "
                        f"not {type(fit).__name__} {fit!r}")
    return [positive(function, "fit", value, interp) for value in fit]
