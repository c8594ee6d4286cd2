"""Scale, turn, tone, fit, open and save tkinter photos with the ZUBPhoto Tk
extension.

The functions run the package's Tcl commands ``ZUB::imgtransform`` and
``ZUB::imgcopy`` in the Tcl interpreter that the photos belong to, loading
the library into it on first use.  The order of the steps and the results
are the commands' own (see the manual page ZUBPhoto(n))::

    import tkinter
    import zubphoto

    root = tkinter.Tk()
    photo = zubphoto.open("holiday.jpg")
    thumbnail = zubphoto.copy(photo, scale=25, rotate=90)
    zubphoto.transform(photo, bw=True)
    small = zubphoto.fit(photo, 200, 200)
    zubphoto.save(small, "small.jpg", metadata_from="holiday.jpg")

A photo is a tkinter.PhotoImage or a PIL.ImageTk.PhotoImage, as source and
as destination; copy() and fit() return the destination given, of its own
type.  Options, each left out when None:

scale     whole percentage, at least 1: 1-99 shrinks before any turn, 101
          and more enlarges after it, 100 keeps the size
scalex,   per-axis percentages, at least 1, applied before any turn; the
scaley    other axis defaults to 100
rotate    0, 90 (clockwise), 180 or 270
gray      opaque gray over white
bw        opaque black and white by error diffusion (wins over gray)

Percentages and angles are ints (or strings that Tcl reads as integers,
such as "0x32"), not bools; the tones are bools, or 0 and 1.  A value of
another type raises TypeError, a value that would do nothing (an angle of
45, a percentage of 0) ValueError, both naming the argument, before
anything runs; a failure of the command itself raises tkinter.TclError
with its message.  Once the application is destroyed, every function
raises tkinter's own error for that.

open() and open_all() read image files in the formats that the programs
of ZUBPhoto read (Tk's, the Img package's, and the package's own zubjpeg,
zubbmp, zubwebp, zubheic and zubavif); save() writes one as the tool
bin/zubphoto writes its results.  A photo made by copy(), fit() or open()
lives only as long as a Python reference to it: keep one (an attribute of
the window, say) for as long as a widget shows it, as with any tkinter
photo.

The library is found in this order: the file named by the environment
variable ZUBPHOTO_LIBRARY; the library beside this module (a wheel, from
pip install); the library of the same install when the module was
installed with ``cmake --install``; the build folder named "build" of the
checkout when this module runs from the source tree; else Tcl's own
``package require ZUBPhoto``.  The photo formats built with it are found
beside it.
"""

from __future__ import annotations

import tkinter
from typing import overload

from . import _checks, _commands, _library, _reading, _saving
from ._types import Master, Number, Path, Paths, Photo, PhotoLike, Tone

__all__ = ["copy", "fit", "load", "open", "open_all", "save", "transform", "PhotoLike"]

__version__ = _library.version()


def load(master: Master | PhotoLike | tkinter.Image = None) -> str:
    """Loads the ZUBPhoto package into the Tcl interpreter of master.

    master is a widget, a photo or a Tcl interpreter (the tk attribute of
    either); None means tkinter's default root window.  Does nothing when
    the package is loaded already.  Returns the package's version.  A
    library that cannot be loaded raises tkinter.TclError with Tcl's
    message.
    """
    return _library.load(_checks.interpreter("load", master, photos=True))


def transform(photo: Photo, *, scale: Number | None = None,
              scalex: Number | None = None, scaley: Number | None = None,
              rotate: Number | None = None, gray: Tone | None = None,
              bw: Tone | None = None) -> Photo:
    """Transforms photo in place with ZUB::imgtransform and returns it.

    At least one option is needed.  The steps run in one order, whatever the
    order of the keywords: shrink or per-axis scale, turn, enlarge, then
    gray or black and white; a uniform enlargement is left out when scalex
    or scaley is given.  A wrong value raises TypeError or ValueError
    before anything runs; a step whose result cannot be made raises
    tkinter.TclError, with the steps before it kept.
    """
    interp, name = _checks.photo("transform", "photo", photo)
    words = _checks.option_words("transform", interp, scale, scalex, scaley, rotate, gray, bw)
    if not words:
        raise TypeError("transform() needs at least one of the options scale, scalex, "
                        "scaley, rotate, gray, bw")
    _library.load(interp)
    _commands.run_on(photo, interp, "ZUB::imgtransform", name, *words)
    return photo


@overload
def copy(src: PhotoLike, dst: None = None, *, scale: Number | None = None,
         scalex: Number | None = None, scaley: Number | None = None,
         rotate: Number | None = None, gray: Tone | None = None,
         bw: Tone | None = None) -> tkinter.PhotoImage: ...


@overload
def copy(src: PhotoLike, dst: Photo, *, scale: Number | None = None,
         scalex: Number | None = None, scaley: Number | None = None,
         rotate: Number | None = None, gray: Tone | None = None,
         bw: Tone | None = None) -> Photo: ...


def copy(src: PhotoLike, dst: PhotoLike | None = None, *, scale: Number | None = None,
         scalex: Number | None = None, scaley: Number | None = None,
         rotate: Number | None = None, gray: Tone | None = None,
         bw: Tone | None = None) -> PhotoLike:
    """Copies src into dst with ZUB::imgcopy, transforms dst and returns it.

    dst takes src's pixels and size first; None makes a new
    tkinter.PhotoImage in src's interpreter.  With no option the result is
    a plain copy.  The options and their order are those of transform(),
    except that a uniform enlargement is made whatever scalex and scaley
    hold.  A wrong value raises TypeError or ValueError and photos of two
    interpreters ValueError, before anything runs; a failure of the command
    raises tkinter.TclError with its message.
    """
    src_interp, src_name = _checks.photo("copy", "src", src)
    _checks.destination("copy", src_interp, dst)
    words = _checks.option_words("copy", src_interp, scale, scalex, scaley, rotate, gray, bw)
    _library.load(src_interp)
    return _commands.run_into(src_interp, dst, "ZUB::imgcopy", src_name, *words)


@overload
def fit(src: PhotoLike, width: Number, height: Number, dst: None = None) -> tkinter.PhotoImage: ...


@overload
def fit(src: PhotoLike, width: Number, height: Number, dst: Photo) -> Photo: ...


def fit(src: PhotoLike, width: Number, height: Number,
        dst: PhotoLike | None = None) -> PhotoLike:
    """Makes dst the averaged reduction of src inside width x height.

    The result keeps src's shape and is as large as the box allows: exact
    halvings (each pixel the mean of a 2 x 2 block) while a half still
    covers the box, then one whole-percentage step (after a halving, an
    enlargement to twice it and one more halving, which averages), so
    that every pixel stands for all of the photo it covers, as a filtered
    thumbnail does.
    A photo that fits the box already is copied as it is.  dst None makes
    a new tkinter.PhotoImage in src's interpreter; dst may be src itself.
    Returns dst.  Wrong arguments raise TypeError or ValueError before
    anything runs.
    """
    src_interp, src_name = _checks.photo("fit", "src", src)
    box = [_checks.positive("fit", name, value, src_interp)
           for name, value in (("width", width), ("height", height))]
    _checks.destination("fit", src_interp, dst)
    _library.source_modules(src_interp)
    return _commands.run_into(src_interp, dst, "::zubphoto::reduce::fit", src_name, *box)


def open(path: Path, *, fit: tuple[Number, Number] | None = None,
         master: Master = None) -> tkinter.PhotoImage:
    """Opens an image file as a new tkinter.PhotoImage.

    The file's format is the one its bytes show, else the one its name's
    extension names, as the tool bin/zubphoto tells it; its format's
    package is loaded into master's interpreter: a JPEG file is read by
    zubjpeg (zubphoto::jpeg) where it can be had, else by Img's jpeg, a BMP
    file (of any header version, its alpha kept) by zubbmp, a WebP file
    (its first frame, of an animation) by zubwebp, HEIC and AVIF files by
    zubheic and zubavif (upright by their own turns and mirrors, the
    primary image of a file of several), the other formats by Tk's and
    Img's, and a file of no format the tool knows by any that Tk has there.
    With fit=(width, height) the photo is brought inside that box by fit()'s
    averaged reduction, and a JPEG is decoded reduced in the DCT (1/2, 1/4
    or 1/8) as far as that reduction still has twice the fitted size to
    work from: much faster than decoding it whole, at the same quality.
    The pixels are as stored (no EXIF orientation is applied).  master is
    a widget or a Tcl interpreter; None means tkinter's default root.  A
    file that cannot be opened raises OSError as the built-in open()
    does, one that no format reads tkinter.TclError (for a JPEG, the same
    message with fit and without), with no photo left made; wrong
    arguments raise TypeError or ValueError before anything is read.
    """
    file = _checks.path("open", "path", path)
    interp = _checks.interpreter("open", master)
    box = _checks.box("open", fit, interp)
    _reading.check_readable(file)
    name = _checks.tcl_name("open", "path", interp, file)
    _library.source_modules(interp)
    return _reading.open_one(interp, name, _reading.read_format(interp, name), box)


def open_all(paths: Paths, *, fit: tuple[Number, Number] | None = None,
             master: Master = None) -> list[tkinter.PhotoImage]:
    """Opens image files as new tkinter.PhotoImages, one for each path, in
    order, each as open() makes it.

    paths is a collection of paths (a list, a tuple, a set) or an iterator
    over them; a single path, or a str, raises TypeError.  The JPEG files
    are decoded several at once, in threads of the zubjpeg format where
    its package is at hand (libjpeg alone runs in them; the photos are
    filled in master's thread): a gallery of thumbnails opens in a fraction
    of the time of opening its files one by one.  Every path is checked
    and every file opened before anything is decoded; when one cannot be
    read, the error that open() raises for it is raised for the first such
    file, and none of the photos stays made.
    """
    files = _checks.paths("open_all", paths)
    interp = _checks.interpreter("open_all", master)
    box = _checks.box("open_all", fit, interp)
    for file in files:
        _reading.check_readable(file)
    names = [_checks.tcl_name("open_all", "paths", interp, file, f" item {place}")
             for place, file in enumerate(files)]
    _library.source_modules(interp)
    readers = [_reading.read_format(interp, name) for name in names]
    return _reading.open_many(interp, names, readers, box)


def save(photo: PhotoLike, path: Path, *, format: str | None = None,
         quality: Number | None = None, metadata_from: Path | None = None,
         strip: Tone = False) -> None:
    """Writes photo into an image file as the tool bin/zubphoto writes its
    results.

    format is a format's name or extension (png, jpeg or jpg, webp, heic,
    avif, bmp, gif, tiff, ...; None: the one path's extension names).  The
    file is written under a hidden name beside it and renamed into place,
    so that it is either the whole new image or as it was (an existing
    file keeps its permissions); a device or FIFO is written into.  quality
    (1 to 100, JPEG and WebP only) defaults to that of metadata_from when
    it names a JPEG file, to lossless for a WebP from a lossless WebP,
    else to 92.  The metadata of the file metadata_from (EXIF, XMP, ICC
    profile, comments) is copied in as far as the format keeps it, unless
    strip is true; its EXIF orientation is copied as it is, for pixels as
    stored (as open() reads them).  A GIF of more than 256 colours is
    reduced to a palette where pngquant is installed.  Formats that keep no
    transparency (JPEG, BMP, TIFF) get the transparent parts written
    opaque.

    Wrong arguments raise TypeError or ValueError before anything is
    written (a format that cannot be told or is unknown, a quality for
    another format); a format that cannot hold the photo (an empty photo,
    a side past the format's limit) ValueError; a file that cannot be
    written OSError as the built-in open() raises it (FileNotFoundError,
    PermissionError, IsADirectoryError, ...), with nothing left written;
    metadata that cannot be copied a warning.  A format whose package is
    missing raises tkinter.TclError saying what to install.
    """
    interp, name = _checks.photo("save", "photo", photo)
    file = _checks.path("save", "path", path)
    if format is not None and not isinstance(format, str):
        raise TypeError(f"save() argument 'format' must be str, not {type(format).__name__}")
    number = None if quality is None else _checks.integer("save", "quality", quality, interp)
    source = None if metadata_from is None else _checks.path("save", "metadata_from",
                                                            metadata_from)
    stripped = _checks.flag("save", "strip", strip)
    tcl_file = _checks.tcl_name("save", "path", interp, file)
    tcl_source = None
    if source is not None:
        _reading.check_readable(source)
        tcl_source = _checks.tcl_name("save", "metadata_from", interp, source)
    _library.source_modules(interp)
    _saving.save(interp, name, file, tcl_file, format, number, tcl_source, bool(stripped))

