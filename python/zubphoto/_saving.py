"""A photo written as the tool writes its results, for save(): the programs'
Tcl code does the work in the photo's interpreter, and its faults come back
as the exceptions that Python gives for them."""

from __future__ import annotations

import errno
import os
import tkinter
import warnings
from typing import Any

from ._library import error_code, words


def save(interp: Any, name: str, file: str, tcl_file: str, format: str | None,
         quality: int | None, source: str | None, strip: bool) -> None:
    """Writes the photo of that name into file, which Tcl names tcl_file
    (_checks.tcl_name), with the metadata of the file that Tcl names
    source; warns of metadata that was not kept."""
    try:
        kept = interp.call("::zubphoto::files::save", name, tcl_file, format or "",
                           "" if quality is None else quality, source or "", int(strip))
    except tkinter.TclError as error:
        # The interpreter's errorCode is the failed call's.
        raise _exception(error_code(interp), str(error), file) from None
    for warning in words(interp, kept):
        warnings.warn(warning, stacklevel=3)


def _exception(code: list[str], message: str, file: str) -> Exception:
    """The exception for a failure of the writer, by its error code."""
    if code[:3] == ["ZUBPHOTO", "SAVE", "ARGUMENT"]:
        return ValueError(f"save() argument '{code[3]}' {message}")
    if code[:3] == ["ZUBPHOTO", "SAVE", "UNFIT"]:
        return ValueError(f"save(): {message}")
    if code[:3] == ["ZUBPHOTO", "SAVE", "FILE"]:
        number = getattr(errno, code[3], None)
        if isinstance(number, int):
            # As the built-in open() raises it: the subclass of the errno.
            return OSError(number, os.strerror(number), file)
        error = OSError(message)
        error.filename = file
        return error
    return tkinter.TclError(message)
