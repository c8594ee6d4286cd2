"""The package's commands run on photos: the photo written, and Pillow's
photo told its new size."""

from __future__ import annotations

import tkinter
from typing import Any

from ._types import PhotoLike


def keep_pillow_size(photo: object, interp: Any, name: str) -> None:
    """Pillow's photo answers width() and height() from the size it was made
    with; after a command that resized it they give the new size."""
    if hasattr(photo, "_PhotoImage__size"):
        size = (int(interp.call("image", "width", name)), int(interp.call("image", "height", name)))
        setattr(photo, "_PhotoImage__size", size)


def run_on(photo: PhotoLike, interp: Any, command: str, name: str, *words: Any) -> None:
    """Runs command on the photo of that name in place."""
    try:
        interp.call(command, name, *words)
    finally:
        keep_pillow_size(photo, interp, name)


def run_into(src_interp: Any, dst: PhotoLike | None, command: str, src_name: str,
             *words: Any) -> PhotoLike:
    """Runs command from src into dst, or into a new photo in src's own
    interpreter (whichever root is tkinter's default) when dst is None;
    returns the photo written."""
    target: PhotoLike = tkinter.PhotoImage(master=src_interp) if dst is None else dst
    dst_name = str(target)
    try:
        src_interp.call(command, src_name, dst_name, *words)
    finally:
        keep_pillow_size(target, src_interp, dst_name)
    return target
