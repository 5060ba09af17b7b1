"""The Pillow plugin: open, load, save and reopen; identification by content."""

import io
import subprocess

import numpy as np
import pytest

Image = pytest.importorskip("PIL.Image", reason="Pillow is missing (Debian: python3-pil)")

import zqtx  # noqa: E402
import zqtx.pillow  # noqa: E402,F401
from conftest import synthetic  # noqa: E402


def rgba(seed=1, h=27, w=34):
    return synthetic(h, w, seed=seed)


def make(mode):
    """A test image of the given mode with its alpha or transparency where it has one."""
    px = rgba()
    if mode == "RGBA":
        return Image.fromarray(px, "RGBA")
    if mode == "RGB":
        return Image.fromarray(px[:, :, :3].copy(), "RGB")
    if mode == "L":
        return Image.fromarray(px[:, :, 0].copy(), "L")
    if mode == "LA":
        return Image.fromarray(px[:, :, (1, 3)].copy(), "LA")
    if mode == "1":
        return Image.fromarray(px[:, :, 0].copy(), "L").convert("1")
    if mode == "P":
        return Image.fromarray(px[:, :, :3].copy(), "RGB").quantize(16)
    if mode == "P_transparent":
        im = Image.fromarray(px[:, :, :3].copy(), "RGB").quantize(16)
        im.info["transparency"] = 0
        return im
    if mode == "I;16":
        return Image.fromarray(px[:, :, 0].astype(np.uint16) * 257, "I;16")
    if mode == "CMYK":
        return Image.fromarray(px[:, :, :3].copy(), "RGB").convert("CMYK")
    raise AssertionError(mode)


def expected_from_decode(data, mode):
    """What an opened file's pixels must be, from the module's decode of its bytes."""
    d = zqtx.decode(data)
    if mode == "RGBA":
        return d
    assert np.all(d[:, :, 3] == 255) or mode == "LA", "an opaque mode from a file with alpha"
    if mode == "RGB":
        return d[:, :, :3]
    assert np.all(d[:, :, 0] == d[:, :, 1]) and np.all(d[:, :, 1] == d[:, :, 2])
    return d[:, :, 0] if mode == "L" else d[:, :, (0, 3)]


# (mode saved, mode reopened, the pixels zqtx.encode must have been given)
SAVE_CASES = [
    ("RGBA", "RGBA", lambda im: np.asarray(im)),
    ("RGB", "RGB", lambda im: np.asarray(im)),
    ("L", "L", lambda im: np.repeat(np.asarray(im)[:, :, None], 3, axis=2)),
    ("LA", "LA", lambda im: np.asarray(im.convert("RGBA"))),
    ("1", "L", lambda im: np.repeat(np.asarray(im.convert("L"))[:, :, None], 3, axis=2)),
    ("P", "RGB", lambda im: np.asarray(im.convert("RGB"))),
    ("P_transparent", "RGBA", lambda im: np.asarray(im.convert("RGBA"))),
    ("I;16", "L", lambda im: np.repeat((np.asarray(im) >> 8).astype(np.uint8)[:, :, None], 3, 2)),
    ("CMYK", "RGB", lambda im: np.asarray(im.convert("RGB"))),
]


class TestRoundTrip:
    @pytest.mark.parametrize("mode, reopened, pixels", SAVE_CASES, ids=[c[0] for c in SAVE_CASES])
    def test_save_reopen(self, tmp_path, mode, reopened, pixels):
        im = make(mode)
        path = tmp_path / "x.zqtx"
        im.save(path)
        data = path.read_bytes()
        grey = reopened in ("L", "LA")
        px = pixels(im)
        assert data == zqtx.encode(px, keep_chroma=not grey, keep_alpha=px.shape[2] == 4)

        with Image.open(path) as back:
            assert back.format == "ZQTX"
            assert back.mode == reopened
            assert back.size == im.size
            back.load()
            np.testing.assert_array_equal(np.asarray(back), expected_from_decode(data, reopened))

    @pytest.mark.parametrize("options, module_options", [
        ({}, {"quality": 85}),
        ({"quality": 40}, {"quality": 40}),
        ({"quality": 100, "exact": True}, {"quality": 100, "exact": True}),
        ({"downsample_chroma": False, "threads": 1}, {"downsample_chroma": False}),
        ({"keep_alpha": False}, {"keep_alpha": False}),
        ({"keep_chroma": False}, {"keep_chroma": False}),
        ({"tune": "psnr"}, {"tune": "psnr"}),
        ({"tune": "perceptual", "quality": 70}, {"quality": 70}),
    ])
    def test_save_options(self, options, module_options):
        im = make("RGBA")
        buf = io.BytesIO()
        im.save(buf, format="ZQTX", **options)
        assert buf.getvalue() == zqtx.encode(np.asarray(im), **module_options)

    def test_dropped_alpha_reopens_opaque(self):
        buf = io.BytesIO()
        make("RGBA").save(buf, format="ZQTX", keep_alpha=False)
        buf.seek(0)
        with Image.open(buf) as back:
            assert back.mode == "RGB"

    def test_open_from_a_file_object_and_convert(self):
        data = zqtx.encode(rgba())
        with Image.open(io.BytesIO(data)) as im:
            out = np.asarray(im.convert("RGBA"))
        np.testing.assert_array_equal(out, zqtx.decode(data))

    def test_extension_and_mime_are_registered(self):
        assert Image.registered_extensions()[".zqtx"] == "ZQTX"
        assert Image.MIME["ZQTX"] == "image/x-zqtx"


class TestAgainstCzqtx:
    def test_a_cmyk_jpeg_becomes_the_same_rgb(self, czqtx, tmp_path):
        # Pillow (and so the Dask example) and czqtx both turn a CMYK JPEG
        # into RGB, and into the same RGB: inks of every mix, the file
        # written with Pillow's Adobe marker and inverted values.
        y, x = np.mgrid[0:64, 0:96]
        cmyk = np.dstack([x * 255 // 95, y * 255 // 63, (x + y) * 255 // 158,
                          (x * y) % 256]).astype(np.uint8)
        path = tmp_path / "cmyk.jpg"
        Image.fromarray(cmyk, "CMYK").save(path, quality=100)
        with Image.open(path) as im:
            assert im.mode == "CMYK"
            rgb = np.asarray(im.convert("RGB")).astype(int)
        out = tmp_path / "c.zqtx"
        p = subprocess.run([str(czqtx), "-q", "100", str(path), "-o", str(out)],
                           capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        got = zqtx.decode(out.read_bytes())[:, :, :3].astype(int)
        # The coding's own loss at quality 100 is about a level; a convention
        # that read the inks the other way, or took C + K for the loss of red,
        # would be off by tens.
        assert np.abs(got - rgb).mean() < 2.5
        assert np.percentile(np.abs(got - rgb), 99) < 12


class TestRefusals:
    @pytest.mark.parametrize("mode", ["F", "I", "HSV"])
    def test_modes_without_an_8_bit_form(self, mode):
        im = Image.new(mode, (4, 4))
        with pytest.raises(OSError, match=f"mode {mode}"):
            im.save(io.BytesIO(), format="ZQTX")

    @pytest.mark.parametrize("quality", [-1, 101, "high", None])
    def test_quality_out_of_range(self, quality):
        with pytest.raises(ValueError, match="quality"):
            make("RGB").save(io.BytesIO(), format="ZQTX", quality=quality)

    def test_a_fraction_of_one_warns(self):
        buf = io.BytesIO()
        with pytest.warns(UserWarning, match="quality 0.85 is on the 0–100 scale: very low"):
            make("RGB").save(buf, format="ZQTX", quality=0.85)
        assert len(buf.getvalue()) < len(zqtx.encode(np.asarray(make("RGB"))))

    @pytest.mark.parametrize("damage", ["cut_in_the_stream", "stream_byte", "header_byte"])
    def test_a_damaged_file_raises_oserror_on_load_and_verify(self, tmp_path, damage):
        # Pillow's convention: OSError, never the library's ValueError.
        data = bytearray(zqtx.encode(rgba()))
        if damage == "cut_in_the_stream":
            data = data[: len(data) - 40]
        elif damage == "stream_byte":
            data[len(data) - 40] ^= 0x04
        else:
            data[44] ^= 0x01  # a quantiser step: only the file's checksum sees it
        path = tmp_path / "bad.zqtx"
        path.write_bytes(bytes(data))
        with pytest.raises(OSError) as e:
            with Image.open(path) as im:
                im.load()
        assert not isinstance(e.value, zqtx.ZqtxError)
        assert isinstance(e.value.__cause__, zqtx.ZqtxError)
        with Image.open(path) as im, pytest.raises(OSError):
            im.verify()

    def test_verify_passes_an_intact_file(self, tmp_path):
        path = tmp_path / "good.zqtx"
        path.write_bytes(zqtx.encode(rgba()))
        with Image.open(path) as im:
            im.verify()
        with Image.open(path) as im:
            assert im.load() is not None

    def test_a_damaged_header_is_not_identified(self, tmp_path):
        data = bytearray(zqtx.encode(rgba()))
        data[4] ^= 0x20  # the layout word: "IMG " no more
        path = tmp_path / "bad.zqtx"
        path.write_bytes(bytes(data))
        with pytest.raises(Image.UnidentifiedImageError):
            Image.open(path)


class TestIdentification:
    def test_content_decides_not_the_name(self, tmp_path):
        data = zqtx.encode(rgba())
        disguised = tmp_path / "really_zqtx.png"
        disguised.write_bytes(data)
        with Image.open(disguised) as im:
            assert im.format == "ZQTX"
        png = tmp_path / "really_png.zqtx"
        make("RGB").save(png, format="PNG")
        with Image.open(png) as im:
            assert im.format == "PNG"

    @pytest.mark.parametrize("fmt", ["PNG", "JPEG", "BMP", "TIFF", "GIF"])
    def test_other_formats_are_not_claimed(self, fmt):
        buf = io.BytesIO()
        make("RGB").save(buf, format=fmt)
        assert not zqtx.pillow._accept(buf.getvalue()[:16])
        buf.seek(0)
        with Image.open(buf) as im:
            assert im.format == fmt

    @pytest.mark.parametrize("content", [
        b"not a picture at all\n" * 20,
        b"ZQT" + bytes(100),
        b"zqtx" + zqtx.encode(np.zeros((8, 8, 4), np.uint8))[4:],
    ], ids=["text", "three_letters", "lower_case_magic"])
    def test_near_misses_are_not_identified(self, tmp_path, content):
        path = tmp_path / "near_miss.zqtx"
        path.write_bytes(content)
        with pytest.raises(Image.UnidentifiedImageError):
            Image.open(path)
