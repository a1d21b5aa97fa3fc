"""PIL plugin: ``import vlqim.pil`` teaches PIL every format of the library
that PIL does not read itself (ILBM, Sprite, PSEG, KIPS, IAX, YUV12C, GEM
Raster, Portrait and whatever the library adds), taken from the library's
format table when the module is imported::

    import vlqim.pil
    from PIL import Image
    im = Image.open("castle.iff")       # read by the library
    im.save("castle.spr")               # written by the library

Formats that PIL reads itself (BMP, GIF, JPEG, ...) stay PIL's.  Files are
read by name: a path, or a file object that has one; the format is the one
of the name's extension.  Pictures are opened as mode "RGB" (24 bits) or
"P" (1, 4 and 8 bits, with their palette).  Saving takes modes "RGB", "P",
"L" and "1"; an indexed picture is written at the smallest depth the format
writes that holds its colours.

Saved into a file object without a name (``io.BytesIO``), a picture is
written to a scratch file and copied in (a format that keeps its file's name
in the file, as PSEG does, keeps the scratch file's); a format that writes a companion file beside the picture (KIPS
keeps its palette there) must be saved to a file name.

``REGISTERED`` holds the library's formats that the plugin registered.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from typing import Dict

import numpy as np
from PIL import Image, ImageFile, ImagePalette

import vlqim

__all__ = ["REGISTERED"]


def _pil_reads(extension: str) -> bool:
    pil_id = Image.registered_extensions().get("." + extension)
    return pil_id is not None and pil_id in Image.OPEN


def _set_mode(image: Image.Image, mode: str) -> None:
    # Newer PIL versions keep the mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class _LibraryImageFile(ImageFile.ImageFile):
    """A picture file that the library reads; one subclass per format."""

    format: str
    format_description: str
    _vlqim_format: vlqim.Format

    def _open(self) -> None:
        path = self.filename or getattr(self.fp, "name", "")
        if not isinstance(path, (str, bytes)) or not path:
            raise SyntaxError("the library reads files by name")
        try:
            if vlqim.format_of(path) != self._vlqim_format:
                raise SyntaxError(f"not a {self.format} file name")
        except vlqim.ReadError as e:
            raise SyntaxError(str(e)) from None
        # The extension is this format's: a fault from here on is the
        # library's answer about the file, not a reason to try other formats.
        header = vlqim.info(path, format=self._vlqim_format)
        self._vlqim_path = path
        self._size = (header.width, header.height)
        if header.depth == 24:
            _set_mode(self, "RGB")
        else:
            _set_mode(self, "P")
            self.palette = ImagePalette.raw("RGB", header.palette.tobytes())
        self.tile = []  # the pixels come from load()

    def load(self):
        if self.im is None:
            picture = vlqim.read(self._vlqim_path, format=self._vlqim_format)
            pixels = np.ascontiguousarray(picture.pixels)
            self.im = Image.frombuffer(self.mode, self.size, pixels, "raw", self.mode, 0, 1).im
            if self.mode == "P":
                self.palette = ImagePalette.raw("RGB", picture.palette.tobytes())
        return Image.Image.load(self)


def _picture_of(im: Image.Image, target: vlqim.Format) -> vlqim.Picture:
    """The PIL image as a Picture at a depth the format writes."""
    if im.mode == "RGB":
        if 24 not in target.writes:
            raise OSError(f"cannot write mode RGB as {target.name}: it writes depths {_depths(target)}")
        return vlqim.Picture(np.asarray(im), None, 24)
    if im.mode == "1":
        indices = np.asarray(im).astype(np.uint8)
        palette = np.array([[0, 0, 0], [255, 255, 255]], np.uint8)
    elif im.mode == "L":
        indices = np.asarray(im)
        palette = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1)
    elif im.mode == "P":
        indices = np.asarray(im)
        values = im.getpalette("RGB") or []
        palette = np.array(values, np.uint8).reshape(-1, 3)
    else:
        raise OSError(f"cannot write mode {im.mode} as {target.name}")
    colours = int(indices.max()) + 1 if indices.size else 1
    if len(palette) < colours:
        palette = np.vstack([palette, np.zeros((colours - len(palette), 3), np.uint8)])
    for depth in (1, 4, 8):
        if depth in target.writes and colours <= 1 << depth:
            used = palette[: 1 << depth]
            return vlqim.Picture(indices, used, depth)
    raise OSError(f"cannot write {colours} colours as {target.name}: it writes depths {_depths(target)}")


def _depths(target: vlqim.Format) -> str:
    return ", ".join(str(d) for d in target.writes)


def _same_file(fp, filename) -> bool:
    try:
        return os.path.samestat(os.fstat(fp.fileno()), os.stat(filename))
    except (AttributeError, OSError, ValueError):
        return False


def _save_with(target: vlqim.Format):
    def save(im: Image.Image, fp, filename) -> None:
        picture = _picture_of(im, target)
        options = im.encoderinfo.get("options")
        if filename and _same_file(fp, filename):
            # The file PIL opened for us: the library's safe write replaces
            # it (and writes any companion file beside it).
            vlqim.write(filename, picture, options=options, format=target)
            return
        # Another file object: write a scratch file and copy it in.
        with tempfile.TemporaryDirectory() as folder:
            scratch = os.path.join(folder, "picture." + target.extensions[0])
            vlqim.write(scratch, picture, options=options, format=target)
            if len(os.listdir(folder)) > 1:
                raise OSError(f"{target.name} keeps part of the picture in a companion file beside it: "
                              "save it to a file name")
            with open(scratch, "rb") as f:
                shutil.copyfileobj(f, fp)
    return save


def _register() -> Dict[str, vlqim.Format]:
    Image.init()  # PIL's own plugins first: they keep their formats
    registered = {}
    for target in vlqim.formats():
        if not target.extensions or any(_pil_reads(e) for e in target.extensions):
            continue
        if target.name.upper() in Image.OPEN:
            continue
        plugin = type(f"{target.name}ImageFile", (_LibraryImageFile,), {
            "format": target.name,
            "format_description": target.long_name,
            "_vlqim_format": target,
        })
        Image.register_open(target.name, plugin)
        Image.register_extensions(target.name, ["." + e for e in target.extensions])
        if target.writes:
            Image.register_save(target.name, _save_with(target))
        registered[target.name] = target
    return registered


#: The library's formats that PIL now reads (and writes) through the plugin,
#: by name.
REGISTERED: Dict[str, vlqim.Format] = _register()
