"""The PIL plugin: every format of the library that PIL does not read opens
through PIL.Image.open and saves through Image.save, the same pixels and
bytes as the module's."""

import io

import numpy as np
import pytest
from PIL import Image

import vlqim
import vlqim.pil
from conftest import make_picture, size_for

PLUGIN_FORMATS = sorted(vlqim.pil.REGISTERED.values(), key=lambda f: f.index)


def test_pil_keeps_its_own_formats():
    for fmt in vlqim.formats():
        ids = {Image.registered_extensions().get("." + e) for e in fmt.extensions}
        ours = {i for i in ids if i in Image.OPEN and isinstance(Image.OPEN[i][0], type)
                and issubclass(Image.OPEN[i][0], vlqim.pil._LibraryImageFile)}
        if fmt.name in vlqim.pil.REGISTERED:
            assert ids == ours == {fmt.name.upper()}
        else:
            assert not ours and ids != {None}
    assert PLUGIN_FORMATS  # the library has formats that PIL lacks


@pytest.mark.parametrize("fmt", [pytest.param(f, id=f.name) for f in PLUGIN_FORMATS])
def test_pil_opens_and_saves_each_format_it_lacks(fmt, tmp_path, monkeypatch):
    height, width = size_for(fmt)
    depth = max(fmt.writes)
    ext = fmt.extensions[0]
    for folder in ("first", "pils", "ours"):
        (tmp_path / folder).mkdir()
    first = tmp_path / "first" / f"pic.{ext}"
    vlqim.write(first, make_picture(depth, height, width, seed=2))
    picture = vlqim.read(first)

    with Image.open(first) as im:
        assert im.format == fmt.name
        assert im.size == (width, height)
        assert im.mode == ("RGB" if picture.depth == 24 else "P")
        assert (np.asarray(im.convert("RGB")) == picture.rgb()).all()
        # Saved through the library: the module's bytes for the same
        # picture under the same name.
        monkeypatch.chdir(tmp_path / "pils")
        im.save(f"pic.{ext}")
    monkeypatch.chdir(tmp_path / "ours")
    vlqim.write(f"pic.{ext}", picture)
    assert sorted(p.name for p in (tmp_path / "pils").iterdir()) == sorted(p.name for p in (tmp_path / "ours").iterdir())
    for written in (tmp_path / "ours").iterdir():
        assert (tmp_path / "pils" / written.name).read_bytes() == written.read_bytes()

    # Into a file object without a name: the same picture, or for a format
    # that keeps a companion file beside the picture, a refusal.
    buffer = io.BytesIO()
    with Image.open(first) as im:
        if len(list((tmp_path / "ours").iterdir())) > 1:
            with pytest.raises(OSError, match="companion file"):
                im.save(buffer, format=fmt.name)
        else:
            im.save(buffer, format=fmt.name)
            copy = tmp_path / f"copy.{ext}"
            copy.write_bytes(buffer.getvalue())
            assert (vlqim.read(copy).rgb() == vlqim.read(f"pic.{ext}").rgb()).all()


def test_modes_saved_at_the_depths_the_format_writes(tmp_path):
    rgb = np.random.default_rng(8).integers(0, 256, (16, 24, 3), dtype=np.uint8)
    cases = [
        (Image.fromarray(rgb), "iff", 24),
        (Image.fromarray(rgb).quantize(12), "iff", 4),
        (Image.fromarray(rgb).quantize(200), "iff", 8),
        (Image.fromarray(rgb).convert("L"), "kps", 8),
        (Image.fromarray(rgb).convert("1"), "pse", 1),
    ]
    for im, ext, depth in cases:
        path = tmp_path / f"{im.mode}.{ext}"
        im.save(path)
        back = vlqim.read(path)
        assert back.depth == depth, (im.mode, ext)
        assert (back.rgb() == np.asarray(im.convert("RGB"))).all(), (im.mode, ext)


def test_a_bad_file_says_the_librarys_status(tmp_path):
    path = tmp_path / "bad.iff"
    path.write_bytes(b"FORM\0\0\0\4ILBM")
    with pytest.raises(vlqim.ReadError) as caught:
        Image.open(path)
    assert caught.value.code != vlqim.OK


def test_a_mode_the_format_cannot_take(tmp_path):
    with pytest.raises(OSError, match="cannot write mode RGBA"):
        Image.new("RGBA", (4, 4)).save(tmp_path / "a.iff")
    with pytest.raises(OSError, match="it writes depths 1"):
        Image.new("RGB", (8, 8)).save(tmp_path / "a.pse")
