"""Scale, turn, tone and fit tkinter photos with the ZUBPhoto Tk extension.

The functions run the package's Tcl commands ``ZUB::imgtransform`` and
``ZUB::imgcopy`` in the Tcl interpreter that the photos belong to, loading
the library into it on first use.  The order of the steps and the results
are the commands' own (see the manual page ZUBPhoto(n))::

    import tkinter
    import zubphoto

    root = tkinter.Tk()
    photo = tkinter.PhotoImage(file="holiday.png")
    thumbnail = zubphoto.copy(photo, scale=25, rotate=90)
    zubphoto.transform(photo, bw=True)
    small = zubphoto.fit(photo, 200, 200)

A photo is a tkinter.PhotoImage or a PIL.ImageTk.PhotoImage, as source and
as destination.  Options, each left out when None:

scale     whole percentage, at least 1: 1-99 shrinks before any turn, 101
          and more enlarges after it, 100 keeps the size
scalex,   per-axis percentages, at least 1, applied before any turn; the
scaley    other axis defaults to 100
rotate    0, 90 (clockwise), 180 or 270
gray      opaque gray over white
bw        opaque black and white by error diffusion (wins over gray)

Percentages and angles are ints (or strings that Tcl reads as integers,
such as "0x32"); the tones are bools, or 0 and 1.  A value of another type
raises TypeError, a value that would do nothing (an angle of 45, a
percentage of 0) ValueError, both naming the argument, before anything
runs; a failure of the command itself raises tkinter.TclError with its
message.

Tk reads PNG, GIF and PPM by itself; JPEG and TIFF need the Img package in
the photo's interpreter: ``root.tk.call("package", "require", "img::jpeg")``.
A photo made by copy() or fit() lives only as long as a Python reference
to it: keep one (an attribute of the window, say) for as long as a widget
shows it, as with any tkinter photo.

The library is found in this order: the file named by the environment
variable ZUBPHOTO_LIBRARY; the library beside this module (a wheel, from
pip install); the library of the same install when the module was
installed with ``cmake --install``; the build folder named "build" of the
checkout when this module runs from the source tree; else Tcl's own
``package require ZUBPhoto``.
"""

from __future__ import annotations

import builtins
import operator
import os
import re
import sys
import tkinter
from pathlib import Path
from typing import Any, Iterable, Protocol, TypeVar

__all__ = ["copy", "fit", "load", "open", "open_all", "transform"]

_PACKAGE_FOLDER = Path(__file__).resolve().parent
_CHECKOUT = _PACKAGE_FOLDER.parent.parent

# Written by cmake --install: the way from the installed package folder to
# the installed library and to the programs' shared Tcl helpers, relative,
# so that a staged (DESTDIR) install stays right.
_INSTALLED_LIBRARY = _PACKAGE_FOLDER / "installed-library.txt"
_INSTALLED_HELPERS = _PACKAGE_FOLDER / "installed-helpers.txt"

# The Tcl helpers behind fit() and open(), by the names they have in
# share/zubphoto: the averaged reduction, and the JPEG frame it reads to
# choose a reduced decode.
_REDUCE_HELPER = "reduce.tcl"
_METADATA_HELPER = "metadata.tcl"

# The first bytes of every JPEG file, and of every BMP file.
_JPEG_MARK = b"\xff\xd8\xff"
_BMP_MARK = b"BM"

# A WebP file: a RIFF container (four bytes of size after its name) of
# kind WEBP.
_WEBP_MARK = re.compile(rb"RIFF....WEBP", re.DOTALL)
# HEIC and AVIF files start with their file type box: its size, "ftyp".
_HEIF_BOX = b"ftyp"


def _version() -> str:
    """The version of the build the module belongs to: written beside it
    when it is installed, else that of the checkout's CMakeLists.txt."""
    written = _PACKAGE_FOLDER / "version.txt"
    if written.is_file():
        return written.read_text(encoding="utf-8").strip()
    try:
        project = (_CHECKOUT / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError:
        return "unknown"
    found = re.search(r"^project\(ZUBPhoto VERSION (\S+)", project, re.MULTILINE)
    return found.group(1) if found else "unknown"


__version__ = _version()


class PhotoLike(Protocol):
    """What the functions need of a photo: tkinter.PhotoImage and
    PIL.ImageTk.PhotoImage both have it."""

    def width(self) -> int: ...

    def height(self) -> int: ...


_Photo = TypeVar("_Photo", bound=PhotoLike)


def _installed_path(record: Path) -> Path:
    return Path(os.path.normpath(_PACKAGE_FOLDER / record.read_text(encoding="utf-8").strip()))


def _library_file(interp: Any) -> str | None:
    """Returns the library to load, or None for Tcl's package require."""
    named = os.environ.get("ZUBPHOTO_LIBRARY")
    if named:
        return named
    suffix = interp.call("info", "sharedlibextension")
    # Tcl 9 names its extensions' libraries with a tcl9 prefix.
    tcl9 = interp.getboolean(interp.call("package", "vsatisfies",
                                         interp.call("info", "patchlevel"), "9.0-"))
    prefix = "tcl9" if tcl9 else ""
    file_name = f"lib{prefix}ZUBPhoto{__version__}{suffix}"
    if (_PACKAGE_FOLDER / file_name).is_file():
        return str(_PACKAGE_FOLDER / file_name)
    if _INSTALLED_LIBRARY.is_file():
        return str(_installed_path(_INSTALLED_LIBRARY))
    built = _CHECKOUT / "build" / file_name
    return str(built) if built.is_file() else None


def load(master: object = None) -> str:
    """Loads the ZUBPhoto package into the Tcl interpreter of master.

    master is a widget, a photo or a Tcl interpreter (the tk attribute of
    either); None means tkinter's default root window.  Does nothing when
    the package is loaded already.  Returns the package's version.  A
    library that cannot be loaded raises tkinter.TclError with Tcl's
    message.
    """
    if master is None:
        # tkinter's own rule for a missing master, which its stubs leave out.
        master = tkinter._get_default_root("load zubphoto")  # type: ignore[attr-defined]
    interp: Any = getattr(master, "tk", master)
    if not interp.call("info", "commands", "::ZUB::imgcopy"):
        library = _library_file(interp)
        if library is not None:
            interp.call("load", library, "Zubphoto")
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


def _photo_name(function: str, argument: str, photo: Any) -> tuple[Any, str]:
    """The interpreter and Tcl name of a photo argument, which must name a
    photo image that still exists."""
    pillow_photo = getattr(sys.modules.get("PIL.ImageTk"), "PhotoImage", None)
    # Pillow's photo wraps a tkinter.PhotoImage, whose interpreter it keeps
    # as tk and whose name it gives as its string.
    if not (isinstance(photo, tkinter.PhotoImage)
            or (pillow_photo is not None and isinstance(photo, pillow_photo))):
        raise TypeError(f"{function}() argument '{argument}' must be a tkinter.PhotoImage "
                        f"or PIL.ImageTk.PhotoImage, not {type(photo).__name__}")
    interp, name = photo.tk, str(photo)
    try:
        kind = interp.call("image", "type", name)
    except tkinter.TclError as error:
        # Once the application's main window is gone every Tk command fails,
        # and the commands themselves say the image does not exist.
        if interp.getboolean(interp.eval("catch {winfo exists .}")):
            raise tkinter.TclError(f'image "{name}" doesn\'t exist') from None
        raise ValueError(f"{function}() argument '{argument}' is a photo that no longer "
                         f"exists: {error}") from None
    if kind != "photo":
        raise ValueError(f"{function}() argument '{argument}' names a {kind} image, "
                         f"not a photo: {name}")
    return interp, name


def _keep_pillow_size(photo: object, interp: Any, name: str) -> None:
    """Pillow's photo answers width() and height() from the size it was made
    with; after a command that resized it they give the new size."""
    if hasattr(photo, "_PhotoImage__size"):
        size = (int(interp.call("image", "width", name)), int(interp.call("image", "height", name)))
        setattr(photo, "_PhotoImage__size", size)


def _integer(function: str, argument: str, value: Any, interp: Any) -> int:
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


# The commands keep percentages and sides in 32 bits; Tcl reads a larger
# number up to 2**32 - 1 as a negative one, which does nothing.
_LARGEST_PERCENTAGE = 2 ** 31 - 1


def _positive(function: str, argument: str, value: Any, interp: Any) -> int:
    number = _integer(function, argument, value, interp)
    if not 1 <= number <= _LARGEST_PERCENTAGE:
        raise ValueError(f"{function}() argument '{argument}' must be from 1 to "
                         f"{_LARGEST_PERCENTAGE}, not {number}")
    return number


def _option_words(function: str, interp: Any, scale: Any, scalex: Any, scaley: Any,
                  rotate: Any, gray: Any, bw: Any) -> list[Any]:
    """The commands' option words, each value checked and converted."""
    words: list[Any] = []
    for name, value in (("scale", scale), ("scalex", scalex), ("scaley", scaley)):
        if value is not None:
            words += [f"-{name}", _positive(function, name, value, interp)]
    if rotate is not None:
        angle = _integer(function, "rotate", rotate, interp)
        if angle not in (0, 90, 180, 270):
            raise ValueError(f"{function}() argument 'rotate' must be 0, 90, 180 or 270, "
                             f"not {angle}")
        words += ["-rotate", angle]
    for name, value in (("gray", gray), ("bw", bw)):
        if value is None:
            continue
        if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
            words += [f"-{name}", int(value)]
        else:
            raise TypeError(f"{function}() argument '{name}' must be a bool (or 0 or 1), "
                            f"not {type(value).__name__} {value!r}")
    return words


def _check_destination(function: str, src_interp: Any, dst: object) -> None:
    """dst must be None or a photo of src's interpreter."""
    if dst is None:
        return
    dst_interp, _ = _photo_name(function, "dst", dst)
    # A photo's name means nothing in another interpreter, or names another
    # photo there.
    if dst_interp is not src_interp:
        raise ValueError(f"{function}(): src and dst belong to different Tcl interpreters")


def _run_into(src_interp: Any, dst: _Photo | None, command: str, src_name: str,
              *words: Any) -> _Photo | tkinter.PhotoImage:
    """Runs command from src into dst, or into a new photo in src's own
    interpreter (whichever root is tkinter's default) when dst is None;
    returns the photo written."""
    target: _Photo | tkinter.PhotoImage = (
        tkinter.PhotoImage(master=src_interp) if dst is None else dst)
    dst_name = str(target)
    try:
        src_interp.call(command, src_name, dst_name, *words)
    finally:
        _keep_pillow_size(target, src_interp, dst_name)
    return target


def transform(photo: _Photo, *, scale: int | str | None = None,
              scalex: int | str | None = None, scaley: int | str | None = None,
              rotate: int | str | None = None, gray: bool | None = None,
              bw: bool | None = None) -> _Photo:
    """Transforms photo in place with ZUB::imgtransform and returns it.

    At least one option is needed.  The steps run in one order, whatever the
    order of the keywords: shrink or per-axis scale, turn, enlarge, then
    gray or black and white; a uniform enlargement is left out when scalex
    or scaley is given.  A wrong value raises TypeError or ValueError
    before anything runs; a step whose result cannot be made raises
    tkinter.TclError, with the steps before it kept.
    """
    interp, name = _photo_name("transform", "photo", photo)
    words = _option_words("transform", interp, scale, scalex, scaley, rotate, gray, bw)
    if not words:
        raise TypeError("transform() needs at least one of the options scale, scalex, "
                        "scaley, rotate, gray, bw")
    load(interp)
    try:
        interp.call("ZUB::imgtransform", name, *words)
    finally:
        _keep_pillow_size(photo, interp, name)
    return photo


def copy(src: PhotoLike, dst: _Photo | None = None, *,
         scale: int | str | None = None, scalex: int | str | None = None,
         scaley: int | str | None = None, rotate: int | str | None = None,
         gray: bool | None = None, bw: bool | None = None) -> _Photo | tkinter.PhotoImage:
    """Copies src into dst with ZUB::imgcopy, transforms dst and returns it.

    dst takes src's pixels and size first; None makes a new
    tkinter.PhotoImage in src's interpreter.  With no option the result is
    a plain copy.  The options and their order are those of transform(),
    except that a uniform enlargement is made whatever scalex and scaley
    hold.  A wrong value raises TypeError or ValueError and photos of two
    interpreters ValueError, before anything runs; a failure of the command
    raises tkinter.TclError with its message.
    """
    src_interp, src_name = _photo_name("copy", "src", src)
    _check_destination("copy", src_interp, dst)
    words = _option_words("copy", src_interp, scale, scalex, scaley, rotate, gray, bw)
    load(src_interp)
    return _run_into(src_interp, dst, "ZUB::imgcopy", src_name, *words)


def _helper_file(name: str = _REDUCE_HELPER) -> Path:
    """A Tcl helper of the programs: beside the module (a wheel), in the
    same install, or in the checkout."""
    candidates = [_PACKAGE_FOLDER / name]
    if _INSTALLED_HELPERS.is_file():
        candidates.append(_installed_path(_INSTALLED_HELPERS) / name)
    candidates.append(_CHECKOUT / "share" / "zubphoto" / name)
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"zubphoto: {name} not found in any of: "
                            + ", ".join(str(candidate.parent) for candidate in candidates))


def _source_helpers(interp: Any, *names: str) -> None:
    """Sources the helpers the interpreter has not got yet, after the
    package they need."""
    files = {name: _helper_file(name) for name in names}
    load(interp)
    for name, file in files.items():
        namespace = "::zubphoto::" + name.removesuffix(".tcl")
        if not interp.getboolean(interp.call("namespace", "exists", namespace)):
            interp.call("source", str(file))


def fit(src: PhotoLike, width: int, height: int,
        dst: _Photo | None = None) -> _Photo | tkinter.PhotoImage:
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
    src_interp, src_name = _photo_name("fit", "src", src)
    box = [_positive("fit", name, value, src_interp)
           for name, value in (("width", width), ("height", height))]
    _check_destination("fit", src_interp, dst)
    _source_helpers(src_interp, _REDUCE_HELPER)
    return _run_into(src_interp, dst, "::zubphoto::reduce::fit", src_name, *box)


def _format_package_folder(interp: Any, base: str) -> Path | None:
    """The folder that holds the folder of the photo-format package whose
    library is named base (ZUBPhotoJPEG) beside the ZUBPhoto library: the
    library's (a build folder) or the one above it (an install, each
    package in a folder of its own)."""
    library = _library_file(interp)
    if library is None:
        return None
    for folder in Path(library).parent, Path(library).parent.parent:
        if any(folder.glob(f"{base}*/pkgIndex.tcl")):
            return folder
    return None


def _has_format_package(interp: Any, package: str, base: str) -> bool:
    """Whether a photo-format package of ZUBPhoto's own can be had in the
    interpreter: where Tcl finds it, else beside the ZUBPhoto library."""
    try:
        interp.call("package", "require", package)
        return True
    except tkinter.TclError:
        folder = _format_package_folder(interp, base)
        if folder is None:
            return False
    interp.call("lappend", "::auto_path", str(folder))
    try:
        interp.call("package", "require", package)
        return True
    except tkinter.TclError:
        return False


def _has_jpeg_format(interp: Any) -> bool:
    """Whether the zubjpeg photo format can be had in the interpreter."""
    return _has_format_package(interp, "zubphoto::jpeg", "ZUBPhotoJPEG")


def _has_bmp_format(interp: Any) -> bool:
    """Whether the zubbmp photo format can be had in the interpreter."""
    return _has_format_package(interp, "zubphoto::bmp", "ZUBPhotoBMP")


def _read_webp(interp: Any, photo: str, file: str) -> None:
    """Reads a WebP file through zubwebp, which no other Tk format reads."""
    if not _has_format_package(interp, "zubphoto::webp", "ZUBPhotoWebP"):
        raise tkinter.TclError(
            "reading WebP images needs the zubphoto::webp package, which is built only "
            "where libwebp is (Debian: apt-get install libwebp-dev, then build ZUBPhoto again)")
    interp.call(photo, "read", file, "-format", "zubwebp")


def _require_heif_formats(interp: Any) -> None:
    """Loads the HEIC and AVIF photo formats, or says what adds them."""
    if not _has_format_package(interp, "zubphoto::heif", "ZUBPhotoHEIF"):
        raise tkinter.TclError(
            "reading HEIC and AVIF images needs ZUBPhoto's zubphoto::heif package, which is "
            "not installed (it is built where libheif is found; Debian: apt-get install "
            "libheif-dev, then build ZUBPhoto again)")


def _read_whole(interp: Any, photo: str, file: str, jpeg: bool, bmp: bool = False) -> None:
    """Reads the whole file into the photo: a JPEG through zubjpeg where
    it is at hand, else Img's jpeg; a BMP through zubbmp where it is at
    hand (as the programs' table of formats reads it); anything else by
    Tk's formats."""
    if bmp and _has_bmp_format(interp):
        interp.call(photo, "read", file, "-format", "zubbmp")
    elif not jpeg:
        interp.call(photo, "read", file)
    elif _has_jpeg_format(interp):
        interp.call(photo, "read", file, "-format", "zubjpeg")
    else:
        _read_with_img(interp, photo, file)


def _read_with_img(interp: Any, photo: str, file: str) -> None:
    interp.call("package", "require", "img::jpeg")
    interp.call(photo, "read", file, "-format", "jpeg")


def _path_argument(function: str, path: Any) -> str:
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{function}() argument 'path' must be str or os.PathLike, "
                        f"not {type(path).__name__}")
    file = os.fspath(path)
    if not isinstance(file, str):
        raise TypeError(f"{function}() argument 'path' must be a str path, "
                        f"not {type(file).__name__}")
    return file


def _box_argument(function: str, fit: Any, interp: Any) -> list[int] | None:
    if fit is None:
        return None
    if not isinstance(fit, (tuple, list)) or len(fit) != 2:
        raise TypeError(f"{function}() argument 'fit' must be a (width, height) pair, "
                        f"not {type(fit).__name__} {fit!r}")
    return [_positive(function, "fit", value, interp) for value in fit]


def _file_kind(file: str) -> str:
    """What the file's first bytes show it is: "jpeg", "bmp", "webp",
    "heif" (HEIC or AVIF) or "" for any other; OSError as the built-in
    open() raises it when it cannot be read."""
    with builtins.open(file, "rb") as stream:
        head = stream.read(12)
    if head.startswith(_JPEG_MARK):
        return "jpeg"
    if head.startswith(_BMP_MARK):
        return "bmp"
    if _WEBP_MARK.fullmatch(head) is not None:
        return "webp"
    if head[4:8] == _HEIF_BOX:
        return "heif"
    return ""


def _open_one(interp: Any, file: str, kind: str, box: list[int] | None) -> tkinter.PhotoImage:
    """The file in a new photo, fitted into box when there is one; no photo
    stays made when that fails."""
    jpeg = kind == "jpeg"
    photo = tkinter.PhotoImage(master=interp)
    try:
        if box is not None and jpeg and _has_jpeg_format(interp):
            try:
                interp.call("::zubphoto::reduce::readJpeg", file, *box, str(photo))
            except tkinter.TclError:
                # What zubjpeg does not read (CMYK, 12-bit samples) Img may,
                # into a photo that no failed read has sized.
                interp.call("image", "delete", str(photo))
                photo = tkinter.PhotoImage(master=interp)
                _read_with_img(interp, str(photo), file)
        elif kind == "webp":
            _read_webp(interp, str(photo), file)
        else:
            _read_whole(interp, str(photo), file, jpeg, kind == "bmp")
        if box is not None:
            interp.call("::zubphoto::reduce::fit", str(photo), str(photo), *box)
    except BaseException:
        interp.call("image", "delete", str(photo))
        raise
    return photo


def open(path: str | os.PathLike[str], *, fit: tuple[int, int] | None = None,
         master: object = None) -> tkinter.PhotoImage:
    """Opens an image file as a new tkinter.PhotoImage.

    The formats are Tk's and those of the packages loaded into master's
    interpreter; a JPEG file is read by the zubjpeg format of the package
    zubphoto::jpeg where it is at hand, else by Img's jpeg, a BMP file (of
    any header version, its alpha kept) by the zubbmp format of the package
    zubphoto::bmp where it is at hand, a WebP file (its first frame, of an
    animation) by zubwebp of zubphoto::webp, and HEIC and AVIF files by
    those of zubphoto::heif (upright by their own turns and mirrors, the
    primary image of a file of several).  With
    fit=(width, height) the photo is brought inside that box by fit()'s
    averaged reduction, and a JPEG is decoded reduced in the DCT (1/2, 1/4
    or 1/8) as far as that reduction still has twice the fitted size to
    work from: much faster than decoding it whole, at the same quality.
    The pixels are as stored (no EXIF orientation is applied).  master is
    a widget or a Tcl interpreter; None means tkinter's default root.  A
    file that cannot be opened raises OSError as the built-in open()
    does, one that no format reads tkinter.TclError; wrong arguments
    raise TypeError or ValueError before anything is read.
    """
    file = _path_argument("open", path)
    if master is None:
        master = tkinter._get_default_root("open a photo")  # type: ignore[attr-defined]
    interp: Any = getattr(master, "tk", master)
    box = _box_argument("open", fit, interp)
    kind = _file_kind(file)
    if kind == "heif":
        _require_heif_formats(interp)
    if box is not None:
        _source_helpers(interp, _METADATA_HELPER, _REDUCE_HELPER)
    return _open_one(interp, file, kind, box)


def _read_jpegs_at_once(interp: Any, files: list[str], photos: list[tkinter.PhotoImage],
                        box: list[int] | None) -> list[bool]:
    """Reads the JPEG files into their photos in zubjpeg's threads, reduced
    for box as open() reads each; whether each was read."""
    names = [str(photo) for photo in photos]
    if box is not None:
        outcomes = interp.call("::zubphoto::reduce::readJpegs", files, *box, names)
    else:
        outcomes = interp.call("::zubphoto::jpeg::readfiles", list(zip(names, files)))
    return [str(outcome) == "" for outcome in interp.splitlist(outcomes)]


def open_all(paths: Iterable[str | os.PathLike[str]], *,
             fit: tuple[int, int] | None = None,
             master: object = None) -> list[tkinter.PhotoImage]:
    """Opens image files as new tkinter.PhotoImages, one for each path, in
    order, each as open() makes it.

    The JPEG files are decoded several at once, in threads of the zubjpeg
    format where its package is at hand (libjpeg alone runs in them; the
    photos are filled in master's thread): a gallery of thumbnails opens
    in a fraction of the time of opening its files one by one.  A file
    that zubjpeg does not read is read as open() would read it.  Every
    path is checked and every file opened before anything is decoded; when
    one cannot be read, the error that open() raises for it is raised for
    the first such file, and none of the photos stays made.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("open_all() argument 'paths' must be an iterable of paths, "
                        f"not {type(paths).__name__}")
    files = [_path_argument("open_all", path) for path in paths]
    if master is None:
        master = tkinter._get_default_root("open photos")  # type: ignore[attr-defined]
    interp: Any = getattr(master, "tk", master)
    box = _box_argument("open_all", fit, interp)
    kinds = [_file_kind(file) for file in files]
    jpegs = [kind == "jpeg" for kind in kinds]
    if "heif" in kinds:
        _require_heif_formats(interp)
    if box is not None:
        _source_helpers(interp, _METADATA_HELPER, _REDUCE_HELPER)
    photos: list[tkinter.PhotoImage | None] = [None] * len(files)
    made: list[tkinter.PhotoImage] = []
    try:
        if any(jpegs) and _has_jpeg_format(interp):
            places = [place for place, jpeg in enumerate(jpegs) if jpeg]
            batch = [tkinter.PhotoImage(master=interp) for _ in places]
            made += batch
            outcomes = _read_jpegs_at_once(interp, [files[place] for place in places], batch, box)
            for place, photo, outcome in zip(places, batch, outcomes):
                if outcome:
                    photos[place] = photo
                    if box is not None:
                        interp.call("::zubphoto::reduce::fit", str(photo), str(photo), *box)
        for place, file in enumerate(files):
            if photos[place] is None:
                one = _open_one(interp, file, kinds[place], box)
                made.append(one)
                photos[place] = one
    except BaseException:
        for photo in made:
            interp.call("image", "delete", str(photo))
        raise
    # The photos of files that the threads did not read go with their
    # last reference.
    return [photo for photo in photos if photo is not None]
