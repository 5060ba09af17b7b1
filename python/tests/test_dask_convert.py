"""examples/dask_convert.py on a LocalCluster: outputs, failures, summary."""

import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("dask", reason="Dask is missing (Debian: python3-dask)")
pytest.importorskip("distributed", reason="dask.distributed is missing (Debian: python3-distributed)")
pytest.importorskip("fsspec", reason="fsspec is missing (Debian: python3-fsspec)")
Image = pytest.importorskip("PIL.Image", reason="Pillow is missing (Debian: python3-pil)")

import zqtx  # noqa: E402
from conftest import ROOT, synthetic  # noqa: E402

SCRIPT = ROOT / "examples" / "dask_convert.py"


def grey3(a):
    return np.repeat(a[:, :, None], 3, axis=2)


# name: (how to write it, the pixels and options zqtx.encode must get from it)
def _rgba(path):
    Image.fromarray(synthetic(30, 40, seed=1), "RGBA").save(path)


def _jpeg(path):
    Image.fromarray(synthetic(48, 64, seed=2)[:, :, :3].copy(), "RGB").save(path, quality=90)


def _opaque_rgba(path):
    Image.fromarray(synthetic(22, 30, seed=6, alpha=False), "RGBA").save(path)


def _grey(path):
    Image.fromarray(synthetic(20, 33, seed=3)[:, :, 1].copy(), "L").save(path)


def _palette(path):
    Image.fromarray(synthetic(25, 25, seed=4)[:, :, :3].copy(), "RGB").quantize(12).save(path)


def _deep_grey(path):
    Image.fromarray(synthetic(16, 24, seed=5)[:, :, 0].astype(np.uint16) * 257, "I;16").save(path)


GOOD = {
    "rgba.png": (_rgba, lambda im: (np.asarray(im), {})),
    "photo.JPG": (_jpeg, lambda im: (np.asarray(im), {"keep_alpha": False})),
    "opaque.png": (_opaque_rgba, lambda im: (np.asarray(im), {"keep_alpha": False})),
    "sub/grey.png": (_grey, lambda im: (grey3(np.asarray(im)),
                                        {"keep_chroma": False, "keep_alpha": False})),
    "sub/palette.png": (_palette, lambda im: (np.asarray(im.convert("RGB")), {"keep_alpha": False})),
    "sub/deep_grey.png": (_deep_grey, lambda im: (grey3((np.asarray(im) >> 8).astype(np.uint8)),
                                                  {"keep_chroma": False, "keep_alpha": False})),
    "twins/same.png": (_rgba, lambda im: (np.asarray(im), {})),
    "twins/same.jpg": (_jpeg, lambda im: (np.asarray(im), {"keep_alpha": False})),
}


@pytest.fixture
def folder(tmp_path):
    src = tmp_path / "pictures"
    (src / "sub").mkdir(parents=True)
    (src / "twins").mkdir()
    for name, (write, _) in GOOD.items():
        write(src / name)
    good_png = (src / "rgba.png").read_bytes()
    (src / "cut.png").write_bytes(good_png[: len(good_png) // 2])
    (src / "sub" / "fake.jpg").write_bytes(b"this is not a picture\n" * 10)
    (src / "notes.txt").write_text("not a picture, and not named like one\n")
    (src / "sub" / "readme.txt").write_text("neither\n")
    return src


def convert(*args, expect_status):
    p = subprocess.run([sys.executable, str(SCRIPT)] + [str(a) for a in args],
                       capture_output=True, text=True, timeout=600)
    assert p.returncode == expect_status, f"status {p.returncode}\n{p.stdout}\n{p.stderr}"
    return p


def expected_file(src, name, **options):
    with Image.open(src / name) as im:
        pixels, extra = GOOD[name][1](im)
    return zqtx.encode(pixels, threads=1, **{**options, **extra})


def output_name(name):
    # Pictures that differ only in their suffix keep it.
    return name + ".zqtx" if name.startswith("twins/") else name.rsplit(".", 1)[0] + ".zqtx"


def test_folder_on_two_workers(folder, tmp_path):
    out = tmp_path / "out"
    p = convert(folder, out, "--workers", "2", expect_status=1)

    written = sorted(str(f.relative_to(out)) for f in out.rglob("*") if f.is_file())
    assert written == sorted(output_name(n) for n in GOOD)
    for name in GOOD:
        data = (out / output_name(name)).read_bytes()
        expected = expected_file(folder, name)
        np.testing.assert_array_equal(zqtx.decode(data), zqtx.decode(expected), err_msg=name)
        assert data == expected, name

    assert "on 2 workers" in p.stdout
    assert f"converted {len(GOOD)} of {len(GOOD) + 2} pictures" in p.stdout
    assert "failed: 2" in p.stdout
    failures = [line for line in p.stdout.splitlines() if line.startswith("  ") and ": " in line
                and ("cut.png" in line or "fake.jpg" in line)]
    assert len(failures) == 2, p.stdout
    assert any("cut.png" in f for f in failures) and any("fake.jpg" in f for f in failures)
    # One progress line per picture when standard error is not a terminal.
    assert len([ln for ln in p.stderr.splitlines() if ln.startswith("[")]) == len(GOOD) + 2


def test_glob_with_options_on_one_worker(folder, tmp_path):
    out = tmp_path / "out"
    p = convert(f"{folder}/sub/*", out, "--workers", "1", "--exact", "--quality", "50",
                "--no-downsample-chroma", expect_status=1)
    names = [n for n in GOOD if n.startswith("sub/")]
    # Paths are kept below the fixed part of the pattern.
    assert sorted(f.name for f in out.iterdir()) == sorted(output_name(n)[4:] for n in names)
    for name in names:
        expected = expected_file(folder, name, exact=True, quality=50, downsample_chroma=False)
        assert (out / output_name(name)[4:]).read_bytes() == expected, name
    # The pattern's matches are the pictures by their names: the text file is
    # passed over, the damaged picture reported.
    assert "failed: 1" in p.stdout and "fake.jpg" in p.stdout
    assert "readme.txt" not in p.stdout + p.stderr


@pytest.mark.parametrize("source, message", [
    ("missing-folder", "no such folder"),
    ("empty", "no PNG or JPEG pictures"),
])
def test_nothing_to_convert(tmp_path, source, message):
    (tmp_path / "empty").mkdir()
    p = convert(tmp_path / source, tmp_path / "out", expect_status=1)
    assert message in p.stderr


@pytest.fixture(scope="module")
def dask_convert():
    # The example's functions, run as a module of that name (not as __main__).
    import runpy
    import types
    return types.SimpleNamespace(**runpy.run_path(str(SCRIPT), run_name="dask_convert"))


@pytest.mark.parametrize("quality, ok, warned", [
    ("0.85", True, True), ("0.5", True, True), ("85", True, False), ("1", True, False),
    ("0", True, False), ("100.5", False, False), ("-1", False, False),
])
def test_quality_is_on_the_0_to_100_scale(dask_convert, capsys, quality, ok, warned):
    argv = ["in", "out", "--quality", quality]
    if ok:
        assert dask_convert.parse_args(argv).quality == float(quality)
    else:
        with pytest.raises(SystemExit) as e:
            dask_convert.parse_args(argv)
        assert e.value.code == 2
    err = capsys.readouterr().err
    line = f"quality {float(quality):g} is on the 0\u2013100 scale: very low"
    assert (line in err) == warned, err
