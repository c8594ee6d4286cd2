"""The types of the module's arguments, as a type checker reads them: each
one is what the functions take at run time, and what they refuse there a
type checker refuses too (a BitmapImage for a photo, a bool for an int, a
str for a collection of paths)."""

from __future__ import annotations

import os
import tkinter
from collections.abc import Iterator
from typing import Any, Literal, Protocol, TypeVar

import _tkinter


class PillowPhoto(Protocol):
    """What a PIL.ImageTk.PhotoImage has and a tkinter.BitmapImage has not:
    its paste() (Pillow's own photo is not a tkinter.PhotoImage)."""

    def width(self) -> int: ...

    def height(self) -> int: ...

    def paste(self, im: Any, /) -> None: ...


# A photo, as source and as destination.
PhotoLike = tkinter.PhotoImage | PillowPhoto

# A photo that a function returns as it was given: a subclass of
# tkinter.PhotoImage stays one, Pillow's photo stays Pillow's.
Photo = TypeVar("Photo", bound=PhotoLike)


class Int(Protocol):
    """An int and not a bool (nor any other subclass of int): an object
    whose class is int itself. Since __class__ can be assigned to, a type
    checker holds the class to int exactly."""

    __class__: type[int]  # type: ignore[assignment]


# A whole number: an int, or a string that Tcl reads as an integer ("0x32").
Number = Int | str

# A tone option: a bool, or 0 and 1.
Tone = bool | Literal[0, 1]

Path = str | os.PathLike[str]


class PathCollection(Protocol):
    """A collection of paths (a list, a tuple, a set, a Sequence...), which
    a str is not: a str's __contains__ takes only a str."""

    def __iter__(self) -> Iterator[Path]: ...

    def __len__(self) -> int: ...

    def __contains__(self, item: object, /) -> bool: ...


# Paths of files to open: a collection of them, or an iterator (a
# generator) over them.
Paths = PathCollection | Iterator[Path]

# Where a photo is made: a widget (None: tkinter's default root), or the
# interpreter of one, as tkinter.PhotoImage takes it.
Master = tkinter.Misc | _tkinter.TkappType | None
