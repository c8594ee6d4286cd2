"""Image files read into new photos, for open() and open_all(): the format
of each file as the tool tells it (the programs' Tcl code, asked in the
photos' interpreter), a JPEG by zubjpeg, reduced in the DCT for a fit and
many at once in its threads. Files are named as Tcl takes them
(_checks.tcl_name)."""

from __future__ import annotations

import builtins
import tkinter
from typing import Any

from ._library import words

# The photo format that reads JPEG reduced in the DCT and, many files at
# once, in threads of its own.
_ZUBJPEG = "zubjpeg"


def check_readable(file: str) -> None:
    """OSError as the built-in open() raises it when the file cannot be
    opened for reading."""
    with builtins.open(file, "rb"):
        pass


def read_format(interp: Any, file: str) -> str:
    """The -format value that reads the file ("" for Tk to tell), its
    format's package loaded."""
    _, reader = words(interp, interp.call("::zubphoto::files::readFormat", file))
    return reader


def _read_whole(interp: Any, photo: tkinter.PhotoImage, file: str, reader: str) -> None:
    options = ["-format", reader] if reader else []
    interp.call(photo, "read", file, *options)


def open_one(interp: Any, file: str, reader: str, box: list[int] | None) -> tkinter.PhotoImage:
    """The file in a new photo, fitted into box when there is one; no photo
    stays made when that fails. A JPEG that zubjpeg does not read reduced
    (one of other samples than gray or colour of 8 bits) is read whole, so
    that any JPEG that cannot be read fails with the one message of its
    whole read, fitted or not."""
    photo = tkinter.PhotoImage(master=interp)
    try:
        if box is not None and reader == _ZUBJPEG:
            try:
                interp.call("::zubphoto::reduce::readJpeg", file, *box, photo)
            except tkinter.TclError:
                # A failed read may have sized the photo already.
                interp.call("image", "delete", photo)
                photo = tkinter.PhotoImage(master=interp)
                _read_whole(interp, photo, file, reader)
        else:
            _read_whole(interp, photo, file, reader)
        if box is not None:
            interp.call("::zubphoto::reduce::fit", photo, photo, *box)
    except BaseException:
        interp.call("image", "delete", photo)
        raise
    return photo


def open_many(interp: Any, files: list[str], readers: list[str],
              box: list[int] | None) -> list[tkinter.PhotoImage]:
    """The files in new photos, in order, each as open_one makes it; those
    that zubjpeg reads are decoded in its threads first. When one fails,
    none of the photos stays made."""
    photos: list[tkinter.PhotoImage | None] = [None] * len(files)
    made: list[tkinter.PhotoImage] = []
    try:
        places = [place for place, reader in enumerate(readers) if reader == _ZUBJPEG]
        if places:
            batch = [tkinter.PhotoImage(master=interp) for _ in places]
            made += batch
            names = [str(photo) for photo in batch]
            chosen = [files[place] for place in places]
            if box is not None:
                outcomes = interp.call("::zubphoto::reduce::readJpegs", chosen, *box, names)
            else:
                outcomes = interp.call("::zubphoto::jpeg::readfiles", list(zip(names, chosen)))
            for place, photo, outcome in zip(places, batch, words(interp, outcomes)):
                if outcome == "":
                    photos[place] = photo
                    if box is not None:
                        interp.call("::zubphoto::reduce::fit", photo, photo, *box)
        for place, file in enumerate(files):
            if photos[place] is None:
                one = open_one(interp, file, readers[place], box)
                made.append(one)
                photos[place] = one
    except BaseException:
        for photo in made:
            interp.call("image", "delete", photo)
        raise
    # The photos of files that the threads did not read go with their last
    # reference.
    return [photo for photo in photos if photo is not None]
