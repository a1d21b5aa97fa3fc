"""vlqim: picture files of the VLQIM library as NumPy arrays.

Reads and writes every format of the library (``vlqim.formats()`` lists
them, with the depths each reads and writes), picks the format from the
file name's extension and writes through scratch files that replace the old
file only when all is written, as the ``vlqim`` tool does::

    import vlqim
    pic = vlqim.read("castle.iff")      # pic.pixels: height x width x 3, or indices
    vlqim.write("castle.bmp", pic)      # keeps the depth and the palette
    vlqim.write("grey.pgm", pic.pixels.mean(axis=2).astype("uint8"))

24-bit pictures are ``uint8`` arrays of height x width x 3 (red, green,
blue), the top row first; pictures of 1, 4 and 8 bits are height x width
``uint8`` palette indices with a palette of 2**depth x 3 bytes.  Failures
raise ``vlqim.ReadError`` or ``vlqim.WriteError`` (both ``vlqim.Error``,
an ``OSError``) with the library's status ``code`` and ``text``.  Reading,
writing and colour reduction let go of Python's lock, so threads work side
by side.  ``import vlqim.pil`` teaches PIL the formats it lacks.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from functools import lru_cache
from typing import Optional, Sequence, Tuple, Union

import numpy as np

from . import _vlqim
from ._errors import Error, ReadError, WriteError

__all__ = [
    "Error", "ReadError", "WriteError", "Format", "Info", "Picture", "Frames",
    "formats", "format_of", "info", "read", "frames", "write", "write_frames", "reduce",
    "DEFAULT_MAX_BYTES", "LIBRARY_VERSION",
]

#: The largest pixel buffer ``read`` allocates unless told otherwise (1 GiB,
#: the tool's limit): a hostile header cannot make it take all memory.
DEFAULT_MAX_BYTES = 1 << 30

#: The library's version number.
LIBRARY_VERSION: int = _vlqim.version()

# The library's status codes of every format, as Error.code has them (OK,
# NOT_FOUND, READ_FAILED, LIMIT_BYTES, ...; codecs have their own from 100).
globals().update(_vlqim.statuses)

_DEPTH_BITS = ((1, 0x01), (4, 0x02), (8, 0x04), (24, 0x08))  # depth, read bit; write bit << 4

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@dataclass(frozen=True)
class Format:
    """One row of the library's format table."""

    index: int                    #: the format's index in the table
    name: str                     #: short name, e.g. "ILBM"
    long_name: str                #: e.g. "Amiga IFF / ILBM Interleaved bitmap"
    extensions: Tuple[str, ...]   #: lower case, without the dot: ("iff", "lbm")
    reads: Tuple[int, ...]        #: depths its reader delivers
    writes: Tuple[int, ...]       #: depths its writer takes

    def __str__(self) -> str:
        return self.name


@dataclass(frozen=True)
class Info:
    """What a file's header says: ``format``, ``width``, ``height``, ``depth``
    (1, 4, 8 or 24 bits) and ``palette`` (2**depth x 3 ``uint8``, None at 24
    bits)."""

    format: Format
    width: int
    height: int
    depth: int
    palette: Optional[np.ndarray] = field(repr=False)


@dataclass
class Picture:
    """A picture: ``pixels`` (height x width x 3 ``uint8`` red, green, blue at
    24 bits; height x width ``uint8`` palette indices at 1, 4 and 8 bits),
    ``palette`` (2**depth x 3 ``uint8``, None at 24 bits), ``depth`` and the
    ``format`` it was read from (None when not read from a file).

    A frame of ``vlqim.frames`` has its ``delay``, how long a viewer shows
    it in hundredths of a second (None for other pictures).

    ``np.asarray(picture)`` is ``picture.pixels``; ``picture.rgb()`` gives
    the colours of any depth as height x width x 3.
    """

    pixels: np.ndarray
    palette: Optional[np.ndarray]
    depth: int
    format: Optional[Format] = None
    delay: Optional[int] = None

    @property
    def width(self) -> int:
        return int(self.pixels.shape[1])

    @property
    def height(self) -> int:
        return int(self.pixels.shape[0])

    def rgb(self) -> np.ndarray:
        """The picture's colours, height x width x 3 ``uint8``."""
        if self.palette is None:
            return self.pixels
        return self.palette[self.pixels]

    def __repr__(self) -> str:
        source = f", {self.format.name}" if self.format else ""
        return f"<vlqim.Picture {self.width} x {self.height}, {self.depth} bits{source}>"

    def __array__(self, dtype=None):
        return self.pixels if dtype is None else self.pixels.astype(dtype)


@lru_cache(maxsize=None)
def _format_table() -> Tuple[Format, ...]:
    rows = []
    for index, name, long_name, extensions, flags in _vlqim.formats():
        rows.append(Format(
            index=index, name=name, long_name=long_name,
            extensions=tuple(e.lower() for e in extensions.replace(",", " ").split()),
            reads=tuple(d for d, bit in _DEPTH_BITS if flags & bit),
            writes=tuple(d for d, bit in _DEPTH_BITS if flags & (bit << 4))))
    return tuple(rows)


def formats() -> Tuple[Format, ...]:
    """Every format of the library, in the order of its format table: name,
    long name, extensions and the depths it reads and writes."""
    return _format_table()


def format_of(path: PathLike) -> Format:
    """The format that a file name's extension stands for (as ``read`` and
    ``write`` choose it); ``ReadError`` with code 4 when none does."""
    return _format_table()[_vlqim.format_of(_path(path))]


FormatChoice = Union[None, int, str, Format]


def _format_index(choice: FormatChoice) -> int:
    """-1 (from the extension), or the index of a Format, index or name."""
    if choice is None:
        return -1
    table = _format_table()
    if isinstance(choice, Format):
        return choice.index
    if isinstance(choice, int) and not isinstance(choice, bool):
        if 0 <= choice < len(table):
            return choice
        raise ValueError(f"format index {choice} is not in 0..{len(table) - 1}")
    if isinstance(choice, str):
        for f in table:
            if f.name.lower() == choice.lower():
                return f.index
        raise ValueError(f"no format is named {choice!r}; vlqim.formats() lists them")
    raise TypeError(f"format must be a vlqim.Format, its name or its index, not {type(choice).__name__}")


def _path(path: PathLike) -> bytes:
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"a file name is a str, bytes or os.PathLike, not {type(path).__name__}")
    return os.fsencode(path)


def _options(options: Optional[str]) -> Optional[str]:
    if options is not None and not isinstance(options, str):
        raise TypeError(f"options are a str, not {type(options).__name__}")
    return options


def info(path: PathLike, options: Optional[str] = None, *, format: FormatChoice = None) -> Info:
    """Reads a file's header and palette (not its pixels).

    ``options`` are the format's read options (``docs/formats.md``), such as
    ``"index=2"``; None gives the tool's defaults (``"inv"`` for Bitmap
    files, so that 1-bit pictures keep their look).  ``format`` overrides
    the extension (a Format, its name or its index).  Raises ``ReadError``.
    """
    ft, width, height, depth, palette = _vlqim.info(_path(path), _options(options), _format_index(format))
    return Info(_format_table()[ft], width, height, depth, palette)


def read(path: PathLike, options: Optional[str] = None, *, format: FormatChoice = None,
         max_bytes: Optional[int] = DEFAULT_MAX_BYTES) -> Picture:
    """Reads a picture file into a Picture (``.pixels``, ``.palette``,
    ``.depth``, ``.format``).

    The format comes from the file name's extension unless ``format`` names
    one.  ``options`` are the format's read options (``docs/formats.md``;
    None: the tool's defaults, which keep a 1-bit Bitmap's look).  A picture
    whose pixels need more than ``max_bytes`` bytes (1 GiB by default; None
    for no limit) is refused before anything is allocated.  Raises
    ``ReadError`` with the library's status code and text.
    """
    ft, _, _, depth, palette, pixels = _vlqim.read(_path(path), _options(options), _format_index(format),
                                                   _limit(max_bytes))
    return Picture(pixels, palette, depth, _format_table()[ft])


class Frames:
    """The frames of a picture file, one after another, as Pictures with
    their ``delay``: every image of a GIF file drawn as a viewer shows it
    (onto the file's screen at its place, over what the frame before left,
    transparent pixels showing through), the one picture of a file of
    another format.

    ``count`` is the number of frames, ``loop`` how often viewers repeat
    them (0 for ever; None when the file does not say), ``width``,
    ``height`` and ``depth`` those of every frame (24 bits when a GIF's
    images have different colour tables), ``palette`` theirs.  Iterate it,
    or call ``next(frames)``; it closes its file after the last frame, on
    ``close()`` and at the end of a ``with`` block.
    """

    def __init__(self, reader, format_index: int) -> None:
        self._reader = reader
        ft, self.width, self.height, self.depth, self.palette, self.count, self.loop = reader.describe()
        self.format: Format = _format_table()[ft]

    def __iter__(self) -> "Frames":
        return self

    def __next__(self) -> Picture:
        item = self._reader.next()
        if item is None:
            self.close()
            raise StopIteration
        pixels, delay = item
        palette = None if self.palette is None else self.palette.copy()
        return Picture(pixels, palette, self.depth, self.format, delay)

    def __len__(self) -> int:
        return self.count

    def close(self) -> None:
        self._reader.close()

    def __enter__(self) -> "Frames":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<vlqim.Frames {self.count} of {self.width} x {self.height}, {self.depth} bits, {self.format.name}>"


def frames(path: PathLike, options: Optional[str] = None, *, format: FormatChoice = None,
           max_bytes: Optional[int] = DEFAULT_MAX_BYTES) -> Frames:
    """The frames of a file as a viewer shows them: every image of a GIF
    file composed onto its screen, with its delay in hundredths of a second
    (``Picture.delay``), or the one picture of a file of another format.
    Returns a ``Frames`` (``count``, ``loop``; iterate it for the Pictures).

    ``options`` are the format's read options (for GIF, ``"errok"`` keeps
    going past a frame whose data are cut short or corrupt).  ``max_bytes``
    limits the pixel buffer of a frame as for ``read``.  Raises
    ``ReadError``, on opening or at the frame that fails.
    """
    ft = _format_index(format)
    reader = _vlqim.Frames(_path(path), _options(options), ft, _limit(max_bytes))
    return Frames(reader, ft)


def _limit(max_bytes: Optional[int]) -> int:
    limit = (1 << 64) - 1 if max_bytes is None else int(max_bytes)
    if limit < 1:
        raise ValueError(f"max_bytes must be positive, not {max_bytes}")
    return limit


_GREYS = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1)


def _as_bytes(value, what: str) -> np.ndarray:
    array = np.asarray(value)
    if array.dtype != np.uint8:
        raise TypeError(f"{what} must be uint8, not {array.dtype}")
    return np.ascontiguousarray(array)


def _picture_parts(pixels, palette, depth) -> Tuple[np.ndarray, Optional[np.ndarray], int]:
    """Checks what ``write`` was given; (pixels, palette, depth) to write."""
    if isinstance(pixels, Picture):
        if palette is None:
            palette = pixels.palette
        if depth is None:
            depth = pixels.depth
        pixels = pixels.pixels
    array = _as_bytes(pixels, "pixels")
    if array.ndim == 3 and array.shape[2] == 3:
        if palette is not None:
            raise ValueError("a height x width x 3 picture has 24-bit colours and takes no palette")
        if depth not in (None, 24):
            raise ValueError(f"height x width x 3 pixels are 24-bit colours, not {depth}-bit indices")
        depth = 24
    elif array.ndim == 2:
        if palette is None:
            palette = _GREYS  # indices without a palette are greys
        palette = _as_bytes(palette, "palette")
        if palette.ndim != 2 or palette.shape[1] != 3 or not 1 <= palette.shape[0] <= 256:
            raise ValueError(f"a palette is n x 3 bytes (red, green, blue), 1 <= n <= 256, not shape {palette.shape}")
        colours = palette.shape[0]
        if depth is None:
            depth = 1 if colours <= 2 else 4 if colours <= 16 else 8
        if depth not in (1, 4, 8):
            raise ValueError(f"height x width indices are 1, 4 or 8 bits, not {depth}")
        if colours > 1 << depth:
            raise ValueError(f"a {depth}-bit picture has at most {1 << depth} colours, not {colours}")
        if array.size and int(array.max()) >= colours:
            raise ValueError(f"pixel index {int(array.max())} is beyond the palette's {colours} colours")
    else:
        raise ValueError("pixels must be height x width x 3 (24-bit colours) or height x width "
                         f"(palette indices), not shape {array.shape}")
    height, width = array.shape[:2]
    if not (1 <= width < 1 << 31 and 1 <= height < 1 << 31):
        raise ValueError(f"a picture is at least 1 x 1 pixels, not {width} x {height}")
    return array, palette, depth


def write(path: PathLike, pixels: Union[np.ndarray, Picture], palette: Optional[np.ndarray] = None,
          options: Optional[str] = None, *, depth: Optional[int] = None, format: FormatChoice = None) -> None:
    """Writes a picture file in the format of the name's extension (or
    ``format``).

    ``pixels``: height x width x 3 ``uint8`` (24-bit red, green, blue), or
    height x width ``uint8`` palette indices with ``palette`` (n x 3
    ``uint8``; None: greys), written at the smallest depth of 1, 4 or 8 bits
    that holds the palette unless ``depth`` says which; or a Picture, which
    keeps its palette and depth.  ``options`` are the format's write options
    (``docs/formats.md``; None: the tool's defaults).  The file (and any
    companion the format writes, such as a KIPS picture's palette file) is
    written to a scratch file beside it and replaces the old one only when
    all is written.  Bad arguments raise ``TypeError`` or ``ValueError``;
    a failed write raises ``WriteError`` (code 2 for a depth the format
    cannot write).
    """
    array, palette, depth = _picture_parts(pixels, palette, depth)
    _vlqim.write(_path(path), array, palette, depth, _options(options), _format_index(format))


def write_frames(path: PathLike, frames, palette: Optional[np.ndarray] = None, *, delay: int = 10,
                 loop: Optional[int] = 0, options: Optional[str] = None, format: FormatChoice = None) -> None:
    """Writes pictures as the frames of one file of several images (GIF),
    in the format of the name's extension (or ``format``).

    ``frames``: Pictures (``vlqim.frames`` gives them), or height x width
    ``uint8`` index arrays on ``palette``; all of one size and depth (1, 4
    or 8 bits: reduce 24-bit pictures first).  The first frame's palette is
    the file's colour table; a frame with other colours carries its own.
    Each frame shows for its own ``delay`` (a Picture's), else ``delay``
    hundredths of a second; ``loop`` is how often viewers repeat the frames
    (0 for ever, None for no repeat count).  Written as ``write`` writes:
    the old file is replaced only when every frame is written.  Raises
    ``TypeError``, ``ValueError``, or ``WriteError`` (code 2 for a format
    of one image).
    """
    pixels, palettes, delays, depth = [], [], [], None
    for k, frame in enumerate(frames):
        array, frame_palette, frame_depth = _picture_parts(frame, palette, None)
        if frame_depth == 24:
            raise ValueError(f"frame {k} has 24-bit colours: frames are palette indices (vlqim.reduce makes them)")
        if depth is None:
            depth = frame_depth
        elif frame_depth != depth or array.shape != pixels[0].shape:
            raise ValueError(f"frame {k} is {array.shape[1]} x {array.shape[0]} at {frame_depth} bits, not "
                             f"{pixels[0].shape[1]} x {pixels[0].shape[0]} at {depth} bits as frame 0")
        frame_delay = frame.delay if isinstance(frame, Picture) and frame.delay is not None else delay
        if not 0 <= int(frame_delay) <= 0xFFFF:
            raise ValueError(f"a delay is 0..65535 hundredths of a second, not {frame_delay}")
        pixels.append(array)
        palettes.append(frame_palette)
        delays.append(int(frame_delay))
    if not pixels:
        raise ValueError("no frames to write")
    if loop is not None and not 0 <= int(loop) <= 0xFFFF:
        raise ValueError(f"loop is 0 (for ever) to 65535 or None, not {loop}")
    _vlqim.write_frames(_path(path), pixels, palettes, delays, depth, -1 if loop is None else int(loop),
                        _options(options), _format_index(format))


def reduce(pixels: Union[np.ndarray, Picture], to: Union[str, Sequence[int]] = "vga",
           method: str = "errdiff") -> Picture:
    """Reduces 24-bit colours (height x width x 3 ``uint8``, or a 24-bit
    Picture) to fewer colours.

    ``to``: ``"vga"`` (4-bit indices on the 16-colour VGA palette),
    ``"7r8g4b"`` (8-bit indices on 7 red x 8 green x 4 blue levels), or three
    masks ``(red, green, blue)`` that keep the bits of each channel they
    have set (24-bit colours).  ``method``: ``"errdiff"`` (error diffusion)
    or ``"halftone"``.  Returns a Picture without a format.
    """
    if isinstance(pixels, Picture):
        if pixels.depth != 24:
            raise ValueError(f"colour reduction takes a 24-bit picture, not a {pixels.depth}-bit one")
        pixels = pixels.pixels
    array = _as_bytes(pixels, "pixels")
    if array.ndim != 3 or array.shape[2] != 3 or array.shape[0] < 1 or array.shape[1] < 1:
        raise ValueError(f"colour reduction takes height x width x 3 pixels, not shape {array.shape}")
    if method not in ("errdiff", "halftone"):
        raise ValueError(f"method is 'errdiff' or 'halftone', not {method!r}")
    masks = (0xFF, 0xFF, 0xFF)
    if isinstance(to, str):
        target = to.lower()
        if target not in ("vga", "7r8g4b"):
            raise ValueError(f"to is 'vga', '7r8g4b' or (red, green, blue) masks, not {to!r}")
    else:
        masks = tuple(int(m) for m in to)
        if len(masks) != 3 or not all(0 <= m <= 255 for m in masks):
            raise ValueError(f"masks are three numbers 0..255 (red, green, blue), not {to!r}")
        target = "masks"
    result, palette = _vlqim.reduce(array, target, *masks, method == "halftone")
    return Picture(result, palette, {"vga": 4, "7r8g4b": 8, "masks": 24}[target])
