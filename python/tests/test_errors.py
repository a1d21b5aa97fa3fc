"""Failures as exceptions: the library's status code and text on the read
and write sides, and the caller's mistakes as TypeError or ValueError
before any file is touched."""

import errno
import pickle

import numpy as np
import pytest

import vlqim
from conftest import make_picture

RGB = np.zeros((4, 6, 3), np.uint8)
INDICES = np.zeros((4, 6), np.uint8)


@pytest.fixture
def good_bmp(in_tmp):
    vlqim.write("good.bmp", make_picture(24, 20, 30))
    return in_tmp / "good.bmp"


@pytest.fixture
def good_gif(in_tmp):
    vlqim.write("good.gif", make_picture(8, 20, 30))
    return in_tmp / "good.gif"


def folder(path):
    path.mkdir()
    return path


def truncated(path, keep):
    data = path.read_bytes()
    cut = path.with_name("cut" + path.suffix)
    cut.write_bytes(data[:keep])
    return cut


@pytest.mark.parametrize("make_path,code,err", [
    pytest.param(lambda p: p.with_name("missing.gif"), vlqim.READ_FAILED, errno.ENOENT, id="missing file"),
    pytest.param(lambda p: p.with_name("noext"), vlqim.NOT_FOUND, None, id="no extension"),
    pytest.param(lambda p: p.with_name("good.unknown"), vlqim.NOT_FOUND, None, id="unknown extension"),
    pytest.param(lambda p: truncated(p, 5), None, None, id="header cut short"),
    pytest.param(lambda p: truncated(p, 800), vlqim.READ_FAILED, None, id="pixels cut short"),
    pytest.param(lambda p: folder(p.with_name("folder.gif")), vlqim.READ_FAILED, None, id="a folder"),
])
def test_read_failures(good_gif, make_path, code, err):
    path = make_path(good_gif)
    with pytest.raises(vlqim.ReadError) as caught:
        vlqim.read(path)
    e = caught.value
    assert isinstance(e, vlqim.Error) and isinstance(e, OSError)
    assert e.code != vlqim.OK and (code is None or e.code == code)
    assert e.errno == err
    assert e.text == vlqim._vlqim.status_text(e.code)
    assert path.name in str(e) and e.text in str(e)


def test_a_hostile_size_is_refused_before_allocating(good_bmp):
    with pytest.raises(vlqim.ReadError) as caught:
        vlqim.read(good_bmp, max_bytes=100)
    assert caught.value.code == vlqim.LIMIT_BYTES and "limit of 100" in str(caught.value)
    assert vlqim.read(good_bmp, max_bytes=None).depth == 24


@pytest.mark.parametrize("name,pixels,kwargs,exception,words", [
    ("a.bmp", RGB.astype(np.float32), {}, TypeError, "uint8"),
    ("a.bmp", [[1, 2]], {}, TypeError, "uint8"),
    ("a.bmp", np.zeros((4, 6, 4), np.uint8), {}, ValueError, "height x width x 3"),
    ("a.bmp", np.zeros((4,), np.uint8), {}, ValueError, "height x width"),
    ("a.bmp", np.zeros((0, 6, 3), np.uint8), {}, ValueError, "at least 1 x 1"),
    ("a.bmp", RGB, {"palette": np.zeros((2, 3), np.uint8)}, ValueError, "takes no palette"),
    ("a.bmp", INDICES, {"palette": np.zeros((2, 3), np.int32)}, TypeError, "palette must be uint8"),
    ("a.bmp", INDICES, {"palette": np.zeros((300, 3), np.uint8)}, ValueError, "1 <= n <= 256"),
    ("a.bmp", INDICES + 5, {"palette": np.zeros((4, 3), np.uint8)}, ValueError, "beyond the palette"),
    ("a.bmp", INDICES, {"palette": np.zeros((40, 3), np.uint8), "depth": 4}, ValueError, "at most 16"),
    ("a.bmp", INDICES, {"depth": 24}, ValueError, "1, 4 or 8 bits"),
    ("a.bmp", RGB, {"format": "NoSuchFormat"}, ValueError, "no format is named"),
    ("a.bmp", RGB, {"options": 5}, TypeError, "options are a str"),
    (5, RGB, {}, TypeError, "file name"),
])
def test_bad_arguments(in_tmp, name, pixels, kwargs, exception, words):
    with pytest.raises(exception, match=words):
        vlqim.write(name, pixels, **kwargs)
    assert list(in_tmp.iterdir()) == []


@pytest.mark.parametrize("name,pixels,code", [
    ("a.unknown", RGB, vlqim.NOT_FOUND),
    ("a.xbm", RGB, vlqim.NOT_SUPPORTED),           # XBitmap writes 1 bit only
    ("no-such-folder/a.bmp", RGB, vlqim.WRITE_FAILED),
])
def test_write_failures_leave_nothing(in_tmp, name, pixels, code):
    with pytest.raises(vlqim.WriteError) as caught:
        vlqim.write(name, pixels)
    assert caught.value.code == code
    assert list(in_tmp.iterdir()) == []


def test_a_failed_write_keeps_the_old_file(in_tmp):
    vlqim.write("keep.xbm", np.ones((8, 8), np.uint8), np.array([[0, 0, 0], [255, 255, 255]], np.uint8))
    before = (in_tmp / "keep.xbm").read_bytes()
    with pytest.raises(vlqim.WriteError):
        vlqim.write("keep.xbm", RGB)
    assert (in_tmp / "keep.xbm").read_bytes() == before
    assert [p.name for p in in_tmp.iterdir()] == ["keep.xbm"]  # no scratch file


def test_a_bad_option_is_the_writers_status(in_tmp):
    with pytest.raises(vlqim.WriteError) as caught:
        vlqim.write("a.kps", INDICES, options="pal,kpl")
    assert caught.value.code == vlqim.BAD_OPTION


def test_errors_cross_processes():
    e = vlqim.ReadError(5, "bad magic", "x.bmp", None, "detail")
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is vlqim.ReadError
    assert (back.code, back.text, back.filename, back.detail) == (5, "bad magic", "x.bmp", "detail")
    assert str(back) == str(e)


@pytest.mark.parametrize("fmt", [pytest.param(f, id=f.name) for f in vlqim.formats() if f.writes])
def test_damaged_files_are_errors_never_crashes(fmt, tmp_path):
    from conftest import size_for
    height, width = size_for(fmt)
    depth = max(fmt.writes)
    good = tmp_path / f"good.{fmt.extensions[0]}"
    vlqim.write(good, make_picture(depth, height, width, seed=5))
    data = good.read_bytes()
    rng = np.random.default_rng(len(data))
    damaged = [data[:n] for n in (0, 1, 7, 30, len(data) // 3, len(data) - 1)]
    for _ in range(4):
        flipped = bytearray(data)
        for at in rng.integers(0, len(data), 8):
            flipped[at] = int(rng.integers(0, 256))
        damaged.append(bytes(flipped))
    damaged.append(rng.integers(0, 256, 300, dtype=np.uint8).tobytes())
    for k, content in enumerate(damaged):
        path = good.with_name(f"bad{k}{good.suffix}")
        path.write_bytes(content)
        try:
            picture = vlqim.read(path)
            header = vlqim.info(path)
            assert picture.pixels.shape[:2] == (header.height, header.width)
            assert picture.pixels.ndim == (3 if picture.depth == 24 else 2)
            assert picture.palette is None or len(picture.palette) == 1 << picture.depth
        except vlqim.ReadError as e:
            assert e.code != vlqim.OK and e.text
        try:
            frames = vlqim.frames(path)
            for frame in frames:
                assert frame.pixels.shape[:2] == (frames.height, frames.width) and frame.depth == frames.depth
        except vlqim.ReadError as e:
            assert e.code != vlqim.OK and e.text
