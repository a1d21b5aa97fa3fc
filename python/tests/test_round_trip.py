"""Every format and depth the library writes, from the format table at run
time: vlqim.write gives the tool's bytes, vlqim.read gives the library's
pixels, and a picture in colours the format keeps comes back unchanged."""

import numpy as np
import pytest
from PIL import Image

import vlqim
from conftest import make_picture, pixmap_of, read_options_for, size_for, tool

# Formats that do not keep 24-bit colours exactly.
LOSSY = {"JPEG", "YUV12C"}

CASES = [pytest.param(f, d, id=f"{f.name}-{d}") for f in vlqim.formats() for d in f.writes]


def test_the_table_is_the_librarys():
    listed = tool("formats").stdout.splitlines()[1:]
    assert [(f.index, f.name) for f in vlqim.formats()] == [(int(r.split()[0]), r.split()[1]) for r in listed]
    assert all(f.extensions and f.reads for f in vlqim.formats())


@pytest.mark.parametrize("fmt,depth", CASES)
def test_write_matches_the_tool_and_reads_back(fmt, depth, tmp_path, monkeypatch):
    height, width = size_for(fmt)
    picture = make_picture(depth, height, width, seed=depth)
    ext = fmt.extensions[0]
    options = read_options_for(fmt, width)
    (tmp_path / "ours").mkdir()
    (tmp_path / "tools").mkdir()
    ours, theirs = tmp_path / "ours" / f"pic.{ext}", tmp_path / "tools" / f"pic.{ext}"

    # The same relative name for both: some formats keep it in the file.
    monkeypatch.chdir(tmp_path / "ours")
    vlqim.write(f"pic.{ext}", picture)
    # The same picture through the tool, from a Bitmap file (which holds
    # every depth as it is).
    source = tmp_path / "source.bmp"
    vlqim.write(source, picture)
    assert (vlqim.read(source).rgb() == picture.rgb()).all()
    tool("convert", source, f"pic.{ext}", cwd=tmp_path / "tools")
    assert ours.read_bytes() == theirs.read_bytes()

    back = vlqim.read(ours, options)
    assert back.format == fmt
    assert back.pixels.shape[:2] == (height, width)
    assert (back.rgb() == pixmap_of(ours, tmp_path, options)).all()

    # The colours the format gave back are kept from now on (formats with
    # fixed palettes or grey levels map the first picture onto theirs).
    if depth == 24 and fmt.name in LOSSY:
        assert np.abs(back.pixels.astype(int) - picture.pixels).mean() < 64
        return
    again = tmp_path / "ours" / f"again.{ext}"
    vlqim.write(again, back)
    kept = vlqim.read(again, options)
    assert (kept.rgb() == back.rgb()).all()
    if depth < 24 and back.depth == depth and (back.palette == picture.palette).all():
        assert (back.pixels == picture.pixels).all()


def pil_reads(fmt):
    Image.init()
    ids = [Image.registered_extensions().get("." + e) for e in fmt.extensions]
    return any(i in Image.OPEN for i in ids if i)


# What PIL reads otherwise: it shows an X bitmap's set bits white where X
# and ImageMagick show them black (the foreground), and it has no reader for
# PCX files of 4 bits in one plane.
PIL_DIFFERS = {("XBitmap", 1), ("PCX", 4)}

# The formats that PIL reads too: its pixels for ours.
PIL_READS = [c for c in CASES if pil_reads(c.values[0]) and (c.values[0].name, c.values[1]) not in PIL_DIFFERS]


@pytest.mark.parametrize("fmt,depth", PIL_READS)
def test_pil_reads_what_we_write(fmt, depth, tmp_path):
    height, width = size_for(fmt)
    picture = make_picture(depth, height, width, seed=10 + depth)
    path = tmp_path / f"pic.{fmt.extensions[0]}"
    vlqim.write(path, picture)
    back = vlqim.read(path)
    with Image.open(path) as im:
        assert im.size == (width, height)
        assert (np.asarray(im.convert("RGB")) == back.rgb()).all()


@pytest.mark.parametrize("mode", ["RGB", "P", "L"])
def test_we_read_what_pil_writes(mode, tmp_path):
    rng = np.random.default_rng(3)
    rgb = rng.integers(0, 256, (33, 45, 3), dtype=np.uint8)  # odd sizes: padded rows
    im = Image.fromarray(rgb).convert(mode) if mode != "P" else Image.fromarray(rgb).quantize(200)
    for ext in ("bmp", "tif", "pcx"):
        path = tmp_path / f"pil.{ext}"
        im.save(path)
        with Image.open(path) as reread:
            assert (vlqim.read(path).rgb() == np.asarray(reread.convert("RGB"))).all(), ext


@pytest.mark.parametrize("depth", [1, 4, 8, 24])
@pytest.mark.parametrize("height,width", [(1, 1), (3, 5), (2, 33), (7, 4)])
def test_rows_of_every_padding(tmp_path, depth, height, width):
    # Library rows are padded to 4 bytes; arrays are not.  PIL reads the
    # Bitmap file on its own.
    picture = make_picture(depth, height, width, seed=width)
    path = tmp_path / "pic.bmp"
    vlqim.write(path, picture)
    back = vlqim.read(path)
    assert back.pixels.shape == picture.pixels.shape and back.pixels.flags.c_contiguous
    assert (back.pixels == picture.pixels).all()
    with Image.open(path) as im:
        assert (np.asarray(im.convert("RGB")) == picture.rgb()).all()
