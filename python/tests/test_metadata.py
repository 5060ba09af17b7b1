"""Colour profiles, EXIF and XMP: the module, the Pillow plugin, and czqtx /
dzqtx held against Pillow's own reading of the same pictures."""

import io
import os
import struct
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import zqtx
from conftest import BUILD, synthetic

Image = pytest.importorskip("PIL.Image", reason="Pillow is missing (Debian: python3-pil)")
from PIL import ImageCms, ImageOps, PngImagePlugin  # noqa: E402

import zqtx.pillow  # noqa: E402,F401

ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
XMP_SIG = b"http://ns.adobe.com/xap/1.0/\x00"


def xmp_packet(orientation):
    return ("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
            f"tiff:Orientation='{orientation}'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>").encode()


def exif_block(orientation=None, make="ZQTX cam"):
    """EXIF from its TIFF header on, as Pillow writes it."""
    e = Image.Exif()
    e[0x010F] = make
    if orientation is not None:
        e[0x0112] = orientation
    return e.tobytes()[6:]  # Pillow puts "Exif\0\0" in front


def with_xmp(jpeg, xmp):
    """A JPEG with an APP1 XMP segment after its SOI."""
    body = XMP_SIG + xmp
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


def psnr(a, b):
    d = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if d == 0 else 10 * np.log10(255.0 ** 2 / d)


# ------------------------------------------------------------------ module

class TestModule:
    PX = synthetic(24, 40, seed=7)

    def test_what_encode_stores_comes_back_from_info_metadata_and_decode(self):
        exif = exif_block(1)
        plain = zqtx.encode(self.PX)
        for exif_in in (exif, b"Exif\x00\x00" + exif):  # JPEG's prefix is not stored
            data = zqtx.encode(self.PX, icc=ICC, exif=exif_in, xmp=bytearray(xmp_packet(1)))
            assert data[:len(plain)] == plain
            i = zqtx.info(data)
            assert (i.icc, i.exif, i.xmp) == (ICC, exif, xmp_packet(1))
            assert zqtx.metadata(data) == zqtx.Metadata(ICC, exif, xmp_packet(1))
            pixels, meta = zqtx.decode(data, metadata=True)
            assert np.array_equal(pixels, zqtx.decode(plain))
            assert meta.icc == ICC
        assert zqtx.metadata(plain) == (None, None, None)
        assert tuple(zqtx.info(plain)) == tuple(zqtx.info(data))  # the six header fields

    def test_a_header_alone_has_no_metadata_yet(self):
        data = zqtx.encode(self.PX, icc=ICC)
        cut = data[:800]
        i = zqtx.info(cut)
        assert i.width == 40 and i.icc is None
        with pytest.raises(zqtx.ZqtxError) as e:
            zqtx.metadata(cut)
        assert e.value.status == zqtx.Status.TRUNCATED

    @pytest.mark.parametrize("where", [-1, -5, -100], ids=["crc", "payload end", "profile"])
    def test_a_damaged_trailer_warns_and_the_picture_decodes(self, where):
        good = zqtx.encode(self.PX, icc=ICC, exif=exif_block(1))
        bad = bytearray(good)
        bad[where] ^= 0x20
        bad = bytes(bad)
        with pytest.warns(UserWarning, match="trailer at byte .* is damaged"):
            assert zqtx.metadata(bad) == (None, None, None)
        with pytest.warns(UserWarning):
            assert zqtx.info(bad).icc is None
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert np.array_equal(zqtx.decode(bad), zqtx.decode(good))

    @pytest.mark.parametrize("kw", ["icc", "exif", "xmp"])
    def test_metadata_must_be_bytes(self, kw):
        with pytest.raises(zqtx.ZqtxError) as e:
            zqtx.encode(self.PX, **{kw: "text"})
        assert e.value.status == zqtx.Status.INVALID_ARGUMENT and kw in e.value.message
        with pytest.raises(zqtx.ZqtxError) as e:
            zqtx.encode(self.PX, **{kw: b"x" * ((16 << 20) + 1)})
        assert e.value.status == zqtx.Status.INVALID_ARGUMENT


# ------------------------------------------------------------------ Pillow

class TestPillow:
    def test_open_fills_info_and_getexif_reads_the_orientation(self):
        data = zqtx.encode(synthetic(16, 16, seed=3), icc=ICC, exif=exif_block(6, "Phone"),
                           xmp=xmp_packet(6))
        with Image.open(io.BytesIO(data)) as im:
            assert im.info["icc_profile"] == ICC
            assert im.info["exif"] == b"Exif\x00\x00" + exif_block(6, "Phone")
            assert im.info["xmp"] == xmp_packet(6)
            assert im.getexif()[0x0112] == 6 and im.getexif()[0x010F] == "Phone"
        with Image.open(io.BytesIO(zqtx.encode(synthetic(8, 8)))) as im:
            assert not {"icc_profile", "exif", "xmp"} & set(im.info)

    def test_save_takes_the_keywords_and_keeps_what_the_image_carries(self):
        im = Image.fromarray(synthetic(20, 12, seed=4)[:, :, :3].copy(), "RGB")
        exif = Image.Exif()
        exif[0x0112] = 3
        cases = [
            ({"icc_profile": ICC, "exif": exif, "xmp": xmp_packet(3).decode()},
             (ICC, exif.tobytes()[6:], xmp_packet(3))),
            ({"exif": exif.tobytes()}, (None, exif.tobytes()[6:], None)),
            ({"icc_profile": b""}, (None, None, None)),
        ]
        for kw, want in cases:
            out = io.BytesIO()
            im.save(out, "ZQTX", **kw)
            assert zqtx.metadata(out.getvalue()) == want, kw
        # An image opened from a ZQTX file keeps its metadata when saved again.
        first = io.BytesIO()
        im.save(first, "ZQTX", icc_profile=ICC, xmp=xmp_packet(1))
        with Image.open(io.BytesIO(first.getvalue())) as again:
            second = io.BytesIO()
            again.save(second, "ZQTX")
        assert zqtx.metadata(second.getvalue()) == (ICC, None, xmp_packet(1))


# ------------------------------------------------------------------ programs

def _program(name):
    path = Path(os.environ.get("ZQTX_PROGRAM", BUILD / "bin" / "zqtx")).parent / name
    if not path.is_file():
        pytest.skip(f"{path} is not built")
    return path


def run(*args):
    p = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120)
    return p


@pytest.fixture(scope="module")
def czqtx():
    return _program("czqtx")


@pytest.fixture(scope="module")
def dzqtx():
    return _program("dzqtx")


def through_programs(czqtx, dzqtx, tmp_path, name, data, *flags):
    src, z, out = tmp_path / name, tmp_path / (name + ".zqtx"), tmp_path / (name + ".png")
    src.write_bytes(data)
    c = run(czqtx, *flags, src, "-o", z)
    assert c.returncode == 0, c.stderr
    d = run(dzqtx, z, "-o", out)
    assert d.returncode == 0, d.stderr
    return c, Image.open(out)


def asymmetric(h=48, w=80):
    """A picture no turn or mirror maps onto itself: ramps and a corner block."""
    px = synthetic(h, w, seed=11, alpha=False)[:, :, :3].copy()
    px[:8, :12] = (255, 0, 0)
    return px


def test_pillow_made_files_keep_their_metadata_byte_for_byte(czqtx, dzqtx, tmp_path):
    px = asymmetric()
    exif = exif_block(1)
    # Three APP2 parts in a JPEG; the header's length counts the padding.
    big_icc = struct.pack(">I", len(ICC) + 150000) + ICC[4:] + b"\0" * 150000
    info = PngImagePlugin.PngInfo()
    info.add_itxt("XML:com.adobe.xmp", xmp_packet(1).decode())
    png = io.BytesIO()
    Image.fromarray(px).save(png, "PNG", icc_profile=ICC, exif=exif, pnginfo=info)
    jpg = io.BytesIO()
    Image.fromarray(px).save(jpg, "JPEG", quality=95, icc_profile=big_icc,
                             exif=b"Exif\x00\x00" + exif)
    for name, data, icc in [("p.png", png.getvalue(), ICC),
                            ("j.jpg", with_xmp(jpg.getvalue(), xmp_packet(1)), big_icc)]:
        with Image.open(io.BytesIO(data)) as src:  # the fixture holds what it should
            assert src.info["icc_profile"] == icc
        c, out = through_programs(czqtx, dzqtx, tmp_path, name, data)
        assert c.stderr == ""
        assert out.info["icc_profile"] == icc, name
        assert out.info["exif"] == b"Exif\x00\x00" + exif, name
        assert out.info["XML:com.adobe.xmp"].encode() == xmp_packet(1), name


@pytest.mark.parametrize("orientation", range(1, 9))
def test_every_orientation_comes_out_upright(czqtx, dzqtx, tmp_path, orientation):
    jpg = io.BytesIO()
    Image.fromarray(asymmetric()).save(jpg, "JPEG", quality=95,
                                       exif=b"Exif\x00\x00" + exif_block(orientation))
    with Image.open(io.BytesIO(jpg.getvalue())) as src:
        upright = np.asarray(ImageOps.exif_transpose(src).convert("RGB"))
        stored = src.convert("RGB")
        others = {v: np.asarray(stored.transpose(t)) for v, t in zqtx.pillow._TURNS.items()}
        others[1] = np.asarray(stored)
    c, out = through_programs(czqtx, dzqtx, tmp_path, f"o{orientation}.jpg", jpg.getvalue(),
                              "-q", "95")
    got = np.asarray(out.convert("RGB"))
    assert got.shape == upright.shape
    assert psnr(got, upright) > 32
    # Every other arrangement of the stored pixels is far from what came out.
    for v, arr in others.items():
        if v != orientation and arr.shape == got.shape and not np.array_equal(arr, upright):
            assert psnr(got, arr) < psnr(got, upright) - 10, v
    assert out.getexif().get(0x0112) == 1
    # With --keep-orientation the stored pixels and the tag are as they were.
    c, kept = through_programs(czqtx, dzqtx, tmp_path, f"k{orientation}.jpg", jpg.getvalue(),
                               "-q", "95", "--keep-orientation")
    assert np.asarray(kept.convert("RGB")).shape == others[1].shape
    assert psnr(np.asarray(kept.convert("RGB")), others[1]) > 32
    assert kept.getexif().get(0x0112) == orientation


def test_upright_gives_what_czqtx_stores(czqtx, tmp_path):
    jpg = io.BytesIO()
    Image.fromarray(asymmetric()).save(jpg, "JPEG", quality=95, icc_profile=ICC,
                                       exif=b"Exif\x00\x00" + exif_block(8))
    data = with_xmp(jpg.getvalue(), xmp_packet(8))
    (tmp_path / "in.jpg").write_bytes(data)
    assert run(czqtx, tmp_path / "in.jpg", "-o", tmp_path / "c.zqtx").returncode == 0
    with Image.open(io.BytesIO(data)) as src:
        im, meta, dropped = zqtx.pillow.upright(src)
    assert dropped == []
    assert zqtx.metadata((tmp_path / "c.zqtx").read_bytes()) == meta
    assert meta.exif == exif_block(1) and meta.xmp == xmp_packet(1)
    assert im.size == (48, 80)


def test_zqtxinfo_names_the_profile_as_littlecms_does(tmp_path):
    """The description of a version 4 profile (an 'mluc' record) and of a
    version 2 one ('desc' text), against Pillow's reading of the same."""
    import json
    zqtxinfo = _program("zqtxinfo")
    v2 = Path("/usr/share/color/icc/ghostscript/srgb.icc")
    profiles = [ICC] + ([v2.read_bytes()] if v2.is_file() else [])
    for k, icc in enumerate(profiles):
        f = tmp_path / f"{k}.zqtx"
        f.write_bytes(zqtx.encode(synthetic(8, 8), icc=icc, exif=exif_block(5)))
        p = run(zqtxinfo, "--json", f)
        assert p.returncode == 0, p.stderr
        meta = json.loads(p.stdout)[0]["metadata"]
        want = ImageCms.getProfileDescription(ImageCms.ImageCmsProfile(io.BytesIO(icc))).strip()
        assert meta["trailer"] == "intact"
        assert [c["kind"] for c in meta["chunks"]] == ["ICC ", "EXIF"]
        assert meta["chunks"][0]["description"] == want and meta["chunks"][0]["bytes"] == len(icc)
        assert meta["chunks"][1]["orientation"] == 5
