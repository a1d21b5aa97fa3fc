"""Threads converting side by side, the frames of a GIF file, and colour
reduction."""

import os
import subprocess
import threading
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


def test_a_read_lets_go_of_pythons_lock(tmp_path):
    # The reading thread waits inside the library, first for a writer to
    # open the pipe, then for the rest of the file, which only this thread
    # gives it: were Python's lock held meanwhile, neither would go on.
    picture = make_picture(1, 40, 64, seed=3)
    vlqim.write(tmp_path / "source.xbm", picture)
    data = (tmp_path / "source.xbm").read_bytes()
    pipe = tmp_path / "pipe.xbm"
    os.mkfifo(pipe)
    result = {}

    def read():
        try:
            result["picture"] = vlqim.read(pipe)
        except Exception as e:  # reported below
            result["error"] = e

    reader = threading.Thread(target=read)
    reader.start()
    with open(pipe, "wb") as f:
        f.write(data[: len(data) // 2])
        f.flush()
        f.write(data[len(data) // 2:])
    reader.join()
    assert "error" not in result, result
    assert (result["picture"].rgb() == picture.rgb()).all()


def test_frames_of_a_gif(tmp_path):
    shared = make_picture(8, 1, 1, seed=9).palette
    pictures = [make_picture(8, 24, 32, seed=k, palette=shared) for k in range(3)] + [make_picture(8, 24, 32, seed=4)]
    for k, p in enumerate(pictures):
        vlqim.write(tmp_path / f"f{k}.bmp", p)
    for count, depth in [(3, 8), (4, 24)]:  # one colour table; a frame with its own
        path = tmp_path / f"anim{count}.gif"
        tool("animate", path, *[tmp_path / f"f{k}.bmp" for k in range(count)], "--delay", 7, "--loop", 2)
        with vlqim.frames(path) as frames:
            assert (frames.count, frames.loop, frames.width, frames.height, frames.depth) == (count, 2, 32, 24, depth)
            read = list(frames)
        assert len(read) == count
        for k, (frame, picture) in enumerate(zip(read, pictures)):
            assert frame.depth == depth and frame.format.name == "GIF" and frame.delay == 7
            assert (frame.rgb() == picture.rgb()).all(), k


def test_frames_are_composed_as_a_viewer_shows_them(tmp_path):
    # A red screen, then a blue patch drawn over it at (4, 3), kept; then a
    # green patch whose frame is put back as it was before it.
    path = tmp_path / "parts.gif"
    subprocess.run(["/usr/bin/convert", "-dispose", "none", "-delay", "5", "-size", "32x24", "xc:red",
                    "-dispose", "none", "-delay", "9", "-page", "+4+3", "-size", "8x6", "xc:blue",
                    "-dispose", "previous", "-delay", "11", "-page", "+20+10", "-size", "5x5", "xc:lime",
                    "-delay", "13", "-page", "+0+0", "-size", "1x1", "xc:red", "-loop", "0", path], check=True)
    tool("frames", path, tmp_path / "tool-%d.ppm")
    frames = vlqim.frames(path)
    assert (frames.count, frames.loop) == (4, 0)
    expected = np.zeros((24, 32, 3), np.uint8)
    expected[...] = (255, 0, 0)
    delays = []
    for k, frame in enumerate(frames):
        delays.append(frame.delay)
        assert frame.pixels.shape[:2] == (24, 32)
        assert (frame.rgb() == pixmap_of(tmp_path / f"tool-{k}.ppm", tmp_path)).all(), k
        if k == 1:
            expected[3:9, 4:12] = (0, 0, 255)
            assert (frame.rgb() == expected).all()
        if k == 2:
            assert (frame.rgb()[10:15, 20:25] == (0, 255, 0)).all()
        if k == 3:
            assert (frame.rgb() == expected).all()  # the green patch is gone again
    assert delays == [5, 9, 11, 13]
    with pytest.raises(StopIteration):
        next(frames)


def test_write_frames_as_the_tool_animates(tmp_path, monkeypatch):
    shared = make_picture(8, 1, 1, seed=9).palette
    pictures = [make_picture(8, 24, 32, seed=k, palette=shared) for k in range(3)] + [make_picture(8, 24, 32, seed=4)]
    for k, p in enumerate(pictures):
        vlqim.write(tmp_path / f"f{k}.bmp", p)
    monkeypatch.chdir(tmp_path)
    tool("animate", "tool.gif", *[f"f{k}.bmp" for k in range(4)], "--delay", 12, "--loop", 3)
    vlqim.write_frames("ours.gif", pictures, delay=12, loop=3)
    assert (tmp_path / "ours.gif").read_bytes() == (tmp_path / "tool.gif").read_bytes()
    # Frames read (of one colour table: 8 bits) keep their delays when
    # written again.
    tool("animate", "three.gif", *[f"f{k}.bmp" for k in range(3)], "--delay", 12)
    vlqim.write_frames("again.gif", vlqim.frames("three.gif"), loop=3)
    again = list(vlqim.frames("again.gif"))
    assert [(f.depth, f.delay) for f in again] == [(8, 12)] * 3
    assert all((a.rgb() == p.rgb()).all() for a, p in zip(again, pictures))


@pytest.mark.parametrize("frames,kwargs,exception,words", [
    ([], {}, ValueError, "no frames"),
    ([make_picture(24, 4, 4)], {}, ValueError, "24-bit"),
    ([make_picture(8, 4, 4), make_picture(8, 4, 5)], {}, ValueError, "frame 1 is 5 x 4"),
    ([make_picture(8, 4, 4), make_picture(4, 4, 4)], {}, ValueError, "at 4 bits"),
    ([make_picture(8, 4, 4)], {"delay": 70000}, ValueError, "delay"),
    ([make_picture(8, 4, 4)], {"loop": -2}, ValueError, "loop"),
])
def test_write_frames_refuses(tmp_path, frames, kwargs, exception, words):
    with pytest.raises(exception, match=words):
        vlqim.write_frames(tmp_path / "a.gif", frames, **kwargs)
    assert list(tmp_path.iterdir()) == []


def test_write_frames_to_a_format_of_one_image(tmp_path):
    with pytest.raises(vlqim.WriteError) as caught:
        vlqim.write_frames(tmp_path / "a.bmp", [make_picture(8, 4, 4)])
    assert caught.value.code == vlqim.NOT_SUPPORTED
    assert list(tmp_path.iterdir()) == []


def test_frames_of_a_single_picture(tmp_path):
    vlqim.write(tmp_path / "one.iff", make_picture(24, 8, 8))
    frames = vlqim.frames(tmp_path / "one.iff")
    assert (frames.count, frames.loop) == (1, None)
    assert [(f.depth, f.delay) for f in frames] == [(24, None)]


def test_a_frame_cut_short(tmp_path):
    pictures = [make_picture(8, 40, 40, seed=k) for k in range(3)]
    for k, p in enumerate(pictures):
        vlqim.write(tmp_path / f"f{k}.bmp", p)
    tool("animate", tmp_path / "anim.gif", *[tmp_path / f"f{k}.bmp" for k in range(3)])
    data = (tmp_path / "anim.gif").read_bytes()
    (tmp_path / "cut.gif").write_bytes(data[: len(data) - 700])
    frames = vlqim.frames(tmp_path / "cut.gif")
    assert (next(frames).rgb() == pictures[0].rgb()).all()
    with pytest.raises(vlqim.ReadError, match="in image"):
        list(frames)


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
