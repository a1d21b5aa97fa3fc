"""Threads converting side by side, the images of a GIF file, colour
reduction, and what help() tells a user."""

import pydoc
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vlqim
from conftest import make_picture, pixmap_of, tool

TARGETS = ["iff", "pcx", "tif", "gif", "spr", "img", "bmp", "tga"]


def convert(source, target):
    picture = vlqim.read(source)
    if picture.depth == 24 and 24 not in vlqim.format_of(target).writes:
        picture = vlqim.reduce(picture, "7r8g4b")
    vlqim.write(target, picture)
    return target


def test_threads_convert_side_by_side_to_the_same_files(tmp_path):
    sources = []
    for k in range(6):
        path = tmp_path / f"in{k}.ppm"
        vlqim.write(path, make_picture(24, 96, 128, seed=k))
        sources.append(path)
    jobs = [(s, tmp_path / "one" / f"{s.stem}.{ext}") for s in sources for ext in TARGETS]
    (tmp_path / "one").mkdir()
    for job in jobs:
        convert(*job)
    (tmp_path / "many").mkdir()
    with ThreadPoolExecutor(max_workers=8) as pool:
        written = list(pool.map(lambda job: convert(job[0], tmp_path / "many" / job[1].name), jobs))
    assert len(written) == len(jobs)
    for _, single in jobs:
        assert (tmp_path / "many" / single.name).read_bytes() == single.read_bytes(), single.name


def test_frames_of_a_gif(tmp_path):
    pictures = [make_picture(8, 24, 32, seed=k) for k in range(3)]
    for k, p in enumerate(pictures):
        vlqim.write(tmp_path / f"f{k}.bmp", p)
    tool("animate", tmp_path / "anim.gif", *[tmp_path / f"f{k}.bmp" for k in range(3)])
    frames = list(vlqim.frames(tmp_path / "anim.gif"))
    assert len(frames) == 3
    for k, (frame, picture) in enumerate(zip(frames, pictures)):
        assert frame.depth == 8 and frame.format.name == "GIF"
        assert (frame.rgb() == picture.rgb()).all(), k


def test_frames_of_a_single_picture(tmp_path):
    vlqim.write(tmp_path / "one.iff", make_picture(24, 8, 8))
    assert [f.depth for f in vlqim.frames(tmp_path / "one.iff")] == [24]


@pytest.mark.parametrize("to,method,depth,by", [
    ("vga", "errdiff", 4, "errdiff"),
    ("vga", "halftone", 4, "halftone"),
    ("7r8g4b", "errdiff", 8, "errdiff"),
    ("7r8g4b", "halftone", 8, "halftone"),
])
def test_reduce_matches_the_tool(tmp_path, to, method, depth, by):
    picture = make_picture(24, 50, 70, seed=4)
    vlqim.write(tmp_path / "in.ppm", picture)
    tool("reduce", tmp_path / "in.ppm", tmp_path / "tool.bmp", "--to", to, "--by", by)
    reduced = vlqim.reduce(picture, to, method)
    assert reduced.depth == depth and reduced.palette.shape == (1 << depth, 3)
    assert (reduced.rgb() == pixmap_of(tmp_path / "tool.bmp", tmp_path)).all()


def test_reduce_to_masks(tmp_path):
    picture = make_picture(24, 30, 40, seed=6)
    vlqim.write(tmp_path / "in.ppm", picture)
    tool("reduce", tmp_path / "in.ppm", tmp_path / "tool.ppm", "--to", "24:0xE0,0xE0,0xC0")
    reduced = vlqim.reduce(picture, (0xE0, 0xE0, 0xC0))
    assert reduced.depth == 24 and reduced.palette is None
    assert (reduced.pixels == pixmap_of(tmp_path / "tool.ppm", tmp_path)).all()


@pytest.mark.parametrize("function,words", [
    (vlqim.read, ["format", "options", "max_bytes", "ReadError"]),
    (vlqim.write, ["palette", "depth", "scratch file", "WriteError"]),
    (vlqim.frames, ["GIF"]),
    (vlqim.reduce, ["vga", "7r8g4b", "halftone"]),
])
def test_help_says_what_a_user_needs(function, words):
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    for word in words:
        assert word in text
