"""Shared helpers of the module's tests: the built tool, pictures made in
the test, and files compared with PIL.

The tests run from the build tree (PYTHONPATH=build/python) with Debian's
Python; VLQIM_TOOL names the built vlqim tool."""

import os
import subprocess

import numpy as np
import pytest

import vlqim

TOOL = os.environ.get("VLQIM_TOOL", "vlqim")

# What some formats need of a picture to hold it whole: Portrait files are
# 512 x 512 frames; IAX files keep no width, which the reader is told (or
# takes as 512).
PICTURE_SIZE = {"Portrait": (512, 512), "IAX": (8, 512)}
READ_OPTIONS = {"IAX": "width={width}"}
DEFAULT_SIZE = (40, 64)  # height, width: whole bytes at every depth, even sizes


def tool(*args, check=True, cwd=None):
    """Runs the built tool; its completed process."""
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, cwd=cwd)
    if check and done.returncode != 0:
        raise AssertionError(f"vlqim {' '.join(map(str, args))}: {done.stderr}")
    return done


def size_for(fmt):
    return PICTURE_SIZE.get(fmt.name, DEFAULT_SIZE)


def read_options_for(fmt, width):
    options = READ_OPTIONS.get(fmt.name)
    return options.format(width=width) if options else None


def make_picture(depth, height, width, seed=1, palette=None):
    """A picture of random pixels: colours at 24 bits, else indices on a
    random palette (black and white at 1 bit) unless one is given."""
    rng = np.random.default_rng(seed)
    if depth == 24:
        return vlqim.Picture(rng.integers(0, 256, (height, width, 3), dtype=np.uint8), None, 24)
    n = 1 << depth
    if palette is None:
        palette = (np.array([[0, 0, 0], [255, 255, 255]], np.uint8) if depth == 1
                   else rng.integers(0, 256, (n, 3), dtype=np.uint8))
    return vlqim.Picture(rng.integers(0, n, (height, width), dtype=np.uint8), palette, depth)


def pixmap_of(path, tmp_path, read_options=None):
    """The picture in a file as the tool reads it, as colours: the tool
    converts it to a pixmap, which PIL reads."""
    from PIL import Image
    out = tmp_path / (os.path.basename(str(path)) + ".ref.ppm")
    args = ["convert", path, out, "--depth", "24"]
    if read_options:
        args += ["-r", read_options]
    tool(*args)
    with Image.open(out) as im:
        return np.asarray(im.convert("RGB"))


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path
