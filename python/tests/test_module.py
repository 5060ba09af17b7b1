"""zqtx.encode, zqtx.decode and zqtx.info against the C interface and the zqtx program."""

import gc

import numpy as np
import pytest

import zqtx
from conftest import OPTION_SETS, read_tga, run, synthetic, write_tga

OPTION_IDS = sorted(OPTION_SETS)


def capi_encode(probe, tmp_path, pixels, options):
    """The bytes zqtx_encode_rgba writes for these pixels and module keywords."""
    raw, out = tmp_path / "in.rgba", tmp_path / "capi.zqtx"
    raw.write_bytes(np.ascontiguousarray(pixels).tobytes())
    flags = []
    if "quality" in options:
        flags += ["-q", repr(float(options["quality"]))]
    flags += ["-nds"] * (options.get("downsample_chroma") is False)
    flags += ["-ds"] * (options.get("downsample_chroma") is True)
    flags += ["-nuv"] * (options.get("keep_chroma", True) is False)
    flags += ["-na"] * (options.get("keep_alpha", True) is False)
    flags += ["-exact"] * bool(options.get("exact", False))
    flags += ["-psnr"] * (options.get("tune") == "psnr")
    if "threads" in options:
        flags += ["-t", str(options["threads"])]
    h, w = pixels.shape[:2]
    run([probe, "encode", raw, w, h, out] + flags)
    return out.read_bytes()


def capi_decode(probe, tmp_path, data):
    """The pixels zqtx_decode_rgba gives for a file, as (height, width, 4)."""
    src, out = tmp_path / "in.zqtx", tmp_path / "capi.rgba"
    src.write_bytes(data)
    w, h = map(int, run([probe, "decode", src, out]).stdout.splitlines()[-1].split())
    return np.frombuffer(out.read_bytes(), np.uint8).reshape(h, w, 4)


# --------------------------------------------------------------- the C side

class TestAgainstTheLibrary:
    @pytest.mark.parametrize("name", OPTION_IDS)
    def test_exact_encode_is_what_the_program_writes(self, program, tmp_path, picture, name):
        options, flags = OPTION_SETS[name]
        tga, out = tmp_path / "in.tga", tmp_path / "program.zqtx"
        write_tga(tga, picture)
        run([program, "-c", tga, out] + flags)
        assert zqtx.encode(picture, exact=True, **options) == out.read_bytes()

    @pytest.mark.parametrize("exact", [True, False], ids=["exact", "own"])
    @pytest.mark.parametrize("name", OPTION_IDS)
    def test_encode_passes_every_option_to_the_library(self, probe, tmp_path, picture, name,
                                                       exact):
        options = dict(OPTION_SETS[name][0], exact=exact)
        assert zqtx.encode(picture, **options) == capi_encode(probe, tmp_path, picture, options)

    @pytest.mark.parametrize("name", OPTION_IDS)
    def test_round_trip_equals_the_c_round_trip(self, probe, tmp_path, picture, name):
        options = OPTION_SETS[name][0]
        expected = capi_decode(probe, tmp_path, capi_encode(probe, tmp_path, picture,
                                                            dict(options, exact=True)))
        got = zqtx.decode(zqtx.encode(picture, exact=True, **options))
        np.testing.assert_array_equal(got, expected)

    @pytest.mark.parametrize("exact", [True, False], ids=["exact", "own"])
    def test_decode_equals_the_program_decode(self, program, tmp_path, picture, exact):
        data = zqtx.encode(picture, exact=exact)
        src, tga = tmp_path / "in.zqtx", tmp_path / "out.tga"
        src.write_bytes(data)
        run([program, "-d", src, tga])
        np.testing.assert_array_equal(zqtx.decode(data), read_tga(tga))

    def test_reference_picture(self, program, probe, tmp_path, shared_images):
        # A large real photograph: the whole path, not only small blocks.
        pixels = read_tga(shared_images / "keong.tga")
        out = tmp_path / "program.zqtx"
        run([program, "-c", shared_images / "keong.tga", out])
        data = zqtx.encode(pixels, exact=True)
        assert data == out.read_bytes()
        np.testing.assert_array_equal(zqtx.decode(data), capi_decode(probe, tmp_path, data))


# ------------------------------------------------------------ what decode gives

class TestResults:
    def test_decoded_array(self, rose):
        out = zqtx.decode(zqtx.encode(rose))
        assert out.dtype == np.uint8
        assert out.shape == rose.shape
        assert out.flags.c_contiguous and out.flags.writeable
        out[0, 0] = (1, 2, 3, 4)
        assert tuple(out[0, 0]) == (1, 2, 3, 4)

    def test_decoded_pixels_outlive_everything_else(self):
        data = zqtx.encode(synthetic(40, 56, seed=9))
        first = zqtx.decode(data)
        kept = first.copy()
        view = first[10:20, 5:9]
        del first, data
        gc.collect()
        for _ in range(20):  # reuse of the freed memory would show here
            zqtx.decode(zqtx.encode(synthetic(40, 56, seed=10)))
        np.testing.assert_array_equal(view, kept[10:20, 5:9])

    def test_decode_is_close_to_the_input(self, rose):
        # Lossy, but a picture and not noise: a guard against swapped channels or rows.
        out = zqtx.decode(zqtx.encode(rose, quality=95)).astype(np.int32)
        err = np.abs(out[:, :, :3] - rose[:, :, :3].astype(np.int32))
        assert err.mean() < 6
        assert np.all(out[:, :, 3] == 255)

    @pytest.mark.parametrize("options, chroma, alpha, halved", [
        ({}, True, True, True),
        ({"downsample_chroma": False}, True, True, False),
        ({"keep_chroma": False}, False, True, False),
        ({"keep_alpha": False}, True, False, True),
        ({"keep_chroma": False, "keep_alpha": False}, False, False, False),
    ])
    def test_info(self, options, chroma, alpha, halved):
        px = synthetic(30, 50, seed=4)
        data = zqtx.encode(px, exact=True, **options)
        i = zqtx.info(data)
        assert isinstance(i, zqtx.Info)
        assert (i.width, i.height) == (50, 30)
        assert (i.has_chroma, i.has_alpha, i.downsampled_chroma) == (chroma, alpha, halved)
        # The container around the coded stream: 388 bytes of header and
        # trailer without chroma tables, 720 with them.
        assert i.coded_bytes == len(data) - (720 if chroma else 388)

    @pytest.mark.parametrize("options, halved", [
        ({"quality": 85}, True),
        ({"quality": 90}, False),
        ({"quality": 90, "downsample_chroma": None}, False),
        ({"quality": 90, "exact": True}, True),
        ({"quality": 90, "downsample_chroma": True}, True),
        ({"quality": 50, "downsample_chroma": False}, False),
    ])
    def test_chroma_size_left_to_the_codec(self, options, halved):
        # None (the default) halves up to quality 85, and always for exact.
        data = zqtx.encode(synthetic(30, 50, seed=4), **options)
        assert zqtx.info(data).downsampled_chroma == halved

    def test_tune_changes_the_own_encoder_alone(self):
        # perceptual is the default; psnr is another file; exact ignores it.
        px = synthetic(64, 48, seed=5)
        assert zqtx.encode(px, tune="perceptual") == zqtx.encode(px)
        assert zqtx.encode(px, tune="psnr") != zqtx.encode(px)
        assert zqtx.encode(px, tune="psnr", exact=True) == zqtx.encode(px, exact=True)

    @pytest.mark.parametrize("quality, warned", [
        (0.85, True), (0.5, True), (0.999, True), (0, False), (1, False), (1.0, False),
        (85, False), (100, False),
    ])
    def test_a_fraction_of_one_warns_and_is_coded_as_given(self, quality, warned):
        import warnings
        px = synthetic(24, 40, seed=3)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            data = zqtx.encode(px, quality=quality, exact=True)
        lines = [str(w.message) for w in caught]
        assert lines == ([f"quality {float(quality)!r} is on the 0–100 scale: very low"]
                         if warned else []), lines
        assert all(w.category is UserWarning for w in caught)
        assert zqtx.info(data).width == 40

    def test_the_scale_runs_to_100_and_a_fraction_is_not_a_percentage(self):
        import warnings
        px = synthetic(48, 64, seed=5)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tiny = zqtx.encode(px, quality=0.85)
        assert len(tiny) < len(zqtx.encode(px, quality=85)) / 2
        assert len(zqtx.encode(px, quality=100)) > len(zqtx.encode(px, quality=85))

    @pytest.mark.parametrize("layout", ["hw", "hw1", "hw2", "hw2_strided", "hw_fortran"])
    @pytest.mark.parametrize("exact", [False, True])
    def test_grey_arrays_are_coded_as_luma_alone(self, layout, exact):
        # (h, w) and (h, w, 1) are grey, (h, w, 2) grey and alpha: the file is
        # the one of the same pixels spread to RGBA, coded without chroma
        # (and without alpha when there is none).
        px = synthetic(26, 38, seed=8)
        grey, alpha = px[:, :, 1], px[:, :, 3]
        arrays = {
            "hw": grey,
            "hw1": grey[:, :, None],
            "hw2": np.dstack([grey, alpha]),
            "hw2_strided": np.dstack([grey, alpha]).repeat(2, axis=1)[:, ::2],
            "hw_fortran": np.asfortranarray(grey),
        }
        a = arrays[layout]
        has_alpha = a.ndim == 3 and a.shape[2] == 2
        spread = np.dstack([grey, grey, grey, alpha if has_alpha else np.full_like(grey, 255)])
        data = zqtx.encode(a, exact=exact)
        info = zqtx.info(data)
        assert (info.width, info.height, info.has_chroma, info.has_alpha) == (38, 26, False,
                                                                              has_alpha)
        assert data == zqtx.encode(spread, keep_chroma=False, keep_alpha=has_alpha, exact=exact)
        out = zqtx.decode(data)
        assert np.array_equal(out[:, :, 0], out[:, :, 1]) and np.array_equal(out[:, :, 1], out[:, :, 2])
        assert np.abs(out[:, :, 0].astype(int) - grey.astype(int)).mean() < 6
        if has_alpha:  # the second channel, at 16 levels
            assert set(np.unique(out[:, :, 3]).tolist()) <= set(range(0, 256, 17))
            assert np.corrcoef(out[:, :, 3].ravel(), alpha.ravel())[0, 1] > 0.95
        else:
            assert np.all(out[:, :, 3] == 255)

    def test_alpha_is_kept_at_16_levels(self):
        px = np.full((8, 256, 4), 128, np.uint8)
        px[:, :, 3] = np.arange(256)
        for exact in (False, True):
            out = zqtx.decode(zqtx.encode(px, quality=100, exact=exact))
            assert sorted(set(out[0, :, 3].tolist())) == list(range(0, 256, 17))

    def test_luma_only_decodes_grey_and_no_alpha_opaque(self):
        out = zqtx.decode(zqtx.encode(synthetic(24, 40), keep_chroma=False, keep_alpha=False))
        assert np.all(out[:, :, 0] == out[:, :, 1]) and np.all(out[:, :, 1] == out[:, :, 2])
        assert np.all(out[:, :, 3] == 255)

    @pytest.mark.parametrize("threads", [1, 2, 7])
    def test_thread_count_changes_nothing(self, threads):
        px = synthetic(200, 136, seed=6)
        for exact in (True, False):
            data = zqtx.encode(px, exact=exact)
            assert zqtx.encode(px, exact=exact, threads=threads) == data
            np.testing.assert_array_equal(zqtx.decode(data, threads=threads), zqtx.decode(data))

    def test_max_pixels_boundary(self):
        data = zqtx.encode(synthetic(10, 12))
        assert zqtx.decode(data, max_pixels=120).shape == (10, 12, 4)
        assert zqtx.decode(data, max_pixels=2**70).shape == (10, 12, 4)
        with pytest.raises(zqtx.ZqtxError) as e:
            zqtx.decode(data, max_pixels=119)
        assert e.value.status == zqtx.Status.TOO_LARGE


# ------------------------------------------------------------- input layouts

def base_pixels():
    return synthetic(21, 26, seed=7)


def wide_rows(p):
    wide = np.zeros((p.shape[0], p.shape[1] + 5, 4), np.uint8)
    wide[:, 3:3 + p.shape[1]] = p
    return wide[:, 3:3 + p.shape[1]]


def memoryview_of(p):
    return memoryview(bytearray(p.tobytes())).cast("B", p.shape)


def readonly(p):
    v = p.copy()
    v.flags.writeable = False
    return v


# Every way of handing over the same pixels: (name, view of the base pixels).
LAYOUTS = [
    ("rows_bottom_first", lambda p: p[::-1]),
    ("rows_padded", wide_rows),
    ("every_other_column", lambda p: np.repeat(p, 2, axis=1)[:, ::2]),
    ("channels_reversed", lambda p: np.ascontiguousarray(p[:, :, ::-1])[:, :, ::-1]),
    ("fortran_order", np.asfortranarray),
    ("transposed", lambda p: np.ascontiguousarray(p.transpose(1, 0, 2)).transpose(1, 0, 2)),
    ("one_row_repeated", lambda p: np.broadcast_to(p[:1], p.shape)),
    ("memoryview", memoryview_of),
    ("read_only", readonly),
    ("rgb", lambda p: np.ascontiguousarray(p[:, :, :3])),
    ("rgb_view_of_rgba", lambda p: p[:, :, :3]),
    ("rgb_rows_bottom_first", lambda p: np.ascontiguousarray(p[:, :, :3])[::-1]),
]


class TestInputLayouts:
    @pytest.mark.parametrize("name, make", LAYOUTS, ids=[n for n, _ in LAYOUTS])
    def test_every_layout_reads_the_same_pixels(self, name, make):
        view = make(base_pixels())
        arr = np.asarray(view)
        # What the pixels are, in the plain layout the library takes as it is.
        packed = np.empty(arr.shape[:2] + (4,), np.uint8)
        packed[:, :, :3] = arr[:, :, :3]
        packed[:, :, 3] = arr[:, :, 3] if arr.shape[2] == 4 else 255
        assert packed.flags.c_contiguous
        for exact in (True, False):
            assert zqtx.encode(view, exact=exact) == zqtx.encode(packed, exact=exact), name


# ------------------------------------------------------------- every refusal

def err_of(fn, *args, **kw):
    with pytest.raises(zqtx.ZqtxError) as e:
        fn(*args, **kw)
    err = e.value
    assert isinstance(err, ValueError)
    assert err.message and str(err) == err.message
    return err


BAD_PIXELS = [
    ("uint16", np.zeros((4, 4, 4), np.uint16)),
    ("int8", np.zeros((4, 4, 4), np.int8)),
    ("float32", np.zeros((4, 4, 4), np.float32)),
    ("bool", np.zeros((4, 4, 4), bool)),
    ("one_dim", np.zeros(64, np.uint8)),
    ("four_dims", np.zeros((4, 4, 4, 1), np.uint8)),
    ("no_channels", np.zeros((4, 4, 0), np.uint8)),
    ("five_channels", np.zeros((4, 4, 5), np.uint8)),
    ("bytes", bytes(64)),
    ("list", [[[0, 0, 0, 0]]]),
    ("none", None),
    ("str", "pixels"),
]


class TestErrors:
    @pytest.mark.parametrize("name, pixels", BAD_PIXELS, ids=[n for n, _ in BAD_PIXELS])
    def test_encode_refuses_what_is_no_picture(self, name, pixels):
        assert err_of(zqtx.encode, pixels).status == zqtx.Status.INVALID_ARGUMENT

    @pytest.mark.parametrize("shape", [(0, 5, 4), (5, 0, 4), (0, 0, 3)])
    def test_an_empty_picture_encodes_and_is_refused_by_decode(self, shape):
        # As for the program: no pixels, but a file all the same; decoding
        # refuses it, as a damaged size would look the same.
        data = zqtx.encode(np.zeros(shape, np.uint8))
        assert (zqtx.info(data).width, zqtx.info(data).height) == (shape[1], shape[0])
        assert err_of(zqtx.decode, data).status == zqtx.Status.CORRUPT

    @pytest.mark.parametrize("shape", [(1, 65536, 4), (65536, 1, 3)])
    def test_encode_refuses_a_side_beyond_the_format(self, shape):
        assert err_of(zqtx.encode, np.zeros(shape, np.uint8)).status == zqtx.Status.TOO_LARGE

    def test_encode_refuses_beyond_the_size_rule_before_reading(self):
        # 65535 x 16384 pads to 2^30 pixels, one past the rule. The zeros are
        # never touched, so this costs no memory when the refusal comes first.
        try:
            big = np.zeros((16384, 65535, 4), np.uint8)
        except MemoryError:
            pytest.skip("no address space for a 4 GiB array")
        assert err_of(zqtx.encode, big).status == zqtx.Status.TOO_LARGE

    @pytest.mark.parametrize("shape", [(65535, 65535, 3), (16384, 65535, 4), (65535, 16400, 3)])
    def test_a_broadcast_giant_is_refused_before_any_copy(self, shape):
        # One pixel standing for billions: packing it first would copy up to
        # 17 GB before the size rule refused it.
        pixel = np.zeros((1, 1, shape[2]), np.uint8)
        assert err_of(zqtx.encode, np.broadcast_to(pixel, shape)).status == zqtx.Status.TOO_LARGE

    @pytest.mark.parametrize("kw", [{"threads": -1}, {"quality": float("nan")},
                                    {"quality": -0.01}, {"quality": 100.5}, {"tune": "ssim"},
                                    {"tune": 1}, {"tune": None}, {"tune": "PSNR"}],
                             ids=["negative_threads", "nan_quality", "quality_below_0",
                                  "quality_above_100", "tune_ssim", "tune_int", "tune_none",
                                  "tune_upper_case"])
    def test_encode_refuses_bad_options(self, kw):
        assert err_of(zqtx.encode, synthetic(8, 8), **kw).status == zqtx.Status.INVALID_ARGUMENT

    @pytest.mark.parametrize("kw", [{"threads": -1}, {"max_pixels": 0}, {"max_pixels": -5},
                                    {"max_pixels": 1.5}, {"max_pixels": "10"}],
                             ids=["negative_threads", "max_pixels_0", "max_pixels_negative",
                                  "max_pixels_float", "max_pixels_str"])
    def test_decode_refuses_bad_options(self, kw):
        data = zqtx.encode(synthetic(8, 8))
        assert err_of(zqtx.decode, data, **kw).status == zqtx.Status.INVALID_ARGUMENT

    @pytest.mark.parametrize("data", [None, "ZQTX", [1, 2, 3],
                                      memoryview(bytes(range(64)))[::2]],
                             ids=["none", "str", "list", "strided_memoryview"])
    @pytest.mark.parametrize("fn", [zqtx.decode, zqtx.info], ids=["decode", "info"])
    def test_data_must_be_contiguous_bytes(self, fn, data):
        assert err_of(fn, data).status == zqtx.Status.INVALID_ARGUMENT

    def test_data_may_be_any_contiguous_buffer(self):
        data = zqtx.encode(synthetic(9, 11))
        ref = zqtx.decode(data)
        for form in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
            np.testing.assert_array_equal(zqtx.decode(form), ref)
            assert zqtx.info(form) == zqtx.info(data)


# Damaged files, made from a good one with chroma (so D = 704, see the
# container's layout): (name, damage, status). Offsets are the container's.
def _u32(v):
    return int(v).to_bytes(4, "little")


D = 704
DAMAGE = [
    ("not_zqtx", lambda f: b"RIFF" + f[4:], "NOT_ZQTX"),
    ("three_bytes", lambda f: f[:3], "NOT_ZQTX"),
    ("other_layout", lambda f: f[:4] + b"TEXT" + f[8:], "UNSUPPORTED"),
    ("other_encoding", lambda f: f[:12] + b"JPEG" + f[16:], "UNSUPPORTED"),
    ("other_colorspace", lambda f: f[:20] + b"CMYK" + f[24:], "UNSUPPORTED"),
    ("cut_in_the_tables", lambda f: f[:300], "TRUNCATED"),
    ("cut_in_the_stream", lambda f: f[:D + 8 + 5], "TRUNCATED"),
    ("no_end_tag", lambda f: f[:-8], "TRUNCATED"),
    ("stream_longer_than_the_file", lambda f: f[:D + 4] + _u32(len(f)) + f[D + 8:], "TRUNCATED"),
    ("no_data_chunk", lambda f: f[:D] + b"END END ", "NO_DATA"),
    ("picture_too_large", lambda f: f[:36] + b"\xff\xff\xff\xff" + f[40:], "TOO_LARGE"),
    ("bit_depth_beyond_16", lambda f: f[:308] + bytes([17]) * 64 + f[372:], "CORRUPT"),
]

# Damage past the header (the stream and what follows) is decoding's to
# find: the header alone still answers.
IN_THE_STREAM = ("bit_depth_beyond_16", "cut_in_the_stream", "no_end_tag",
                 "stream_longer_than_the_file")


@pytest.fixture(scope="module")
def good_file():
    data = zqtx.encode(synthetic(40, 48, seed=8), exact=True)
    assert data[D:D + 4] == b"data" and zqtx.info(data).has_chroma
    return data


class TestDamagedFiles:
    @pytest.mark.parametrize("name, damage, status", DAMAGE, ids=[d[0] for d in DAMAGE])
    def test_decode_reports_the_damage(self, good_file, name, damage, status):
        err = err_of(zqtx.decode, damage(good_file))
        assert err.status == zqtx.Status[status], (name, err.message)

    def test_the_library_says_it_in_plain_words(self, good_file):
        err = err_of(zqtx.decode, b"RIFF" + good_file[4:])
        assert err.message == "input: not a ZQTX file"
        err = err_of(zqtx.decode, b"hello world")
        assert (err.status, err.message) == (zqtx.Status.NOT_ZQTX, "input: not a ZQTX file")

    @pytest.mark.parametrize("name, damage, status",
                             [d for d in DAMAGE if d[0] not in IN_THE_STREAM],
                             ids=[d[0] for d in DAMAGE if d[0] not in IN_THE_STREAM])
    def test_info_reports_damage_to_the_header(self, good_file, name, damage, status):
        err = err_of(zqtx.info, damage(good_file))
        assert err.status == zqtx.Status[status], (name, err.message)

    @pytest.mark.parametrize("name", IN_THE_STREAM[1:])
    def test_info_reads_the_header_alone(self, good_file, name):
        damaged = dict((d[0], d[1]) for d in DAMAGE)[name](good_file)
        i, g = zqtx.info(damaged), zqtx.info(good_file)
        assert (i.width, i.height, i.has_chroma, i.has_alpha) == \
            (g.width, g.height, g.has_chroma, g.has_alpha)

    @pytest.mark.parametrize("fn", [zqtx.decode, zqtx.info], ids=["decode", "info"])
    def test_empty_data(self, fn):
        err = err_of(fn, b"")
        assert (err.status, err.message) == \
            (zqtx.Status.NOT_ZQTX, "input: not a ZQTX file (only 0 bytes long)")

    @pytest.mark.parametrize("offset", [0, 100, -1], ids=["first", "inner", "last"])
    def test_a_flipped_stream_byte_fails_the_checksum(self, offset):
        # The library's own encoder (exact=False) puts the stream's checksum
        # in the file, then the whole file's, just before the end tags.
        data = bytearray(zqtx.encode(synthetic(40, 48, seed=8)))
        n = zqtx.info(bytes(data)).coded_bytes
        assert data[D:D + 4] == b"data" and data[-24:-22] == b"zh" and data[-20:-18] == b"zl"
        assert data[-16:-14] == b"zH" and data[-12:-10] == b"zL"
        data[D + 8 + (offset % n)] ^= 0x10
        err = err_of(zqtx.decode, bytes(data))
        assert err.status == zqtx.Status.CHECKSUM, err.message
