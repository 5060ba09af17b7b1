"""Shared fixtures: the programs the module is held against, and test pictures.

The zqtx program and zqtx_capi_probe come from the CMake build. ctest passes
their paths in ZQTX_PROGRAM and ZQTX_CAPI_PROBE; run by hand, the suite looks
in ZQTX_BUILD_DIR (default: build/ at the top of the tree) and skips the
tests that need them, saying so, when they are not built.
"""

import os
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ZQTX_BUILD_DIR", ROOT / "build"))

try:
    import zqtx
except ImportError as e:  # pragma: no cover - a setup fault, not a test result
    raise pytest.UsageError(
        f"cannot import zqtx ({e}): build it (cmake --build build) and run through ctest, "
        "or install it: /usr/bin/python3 -m pip install --no-build-isolation "
        "--break-system-packages ./python"
    )


def pytest_report_header(config):
    return f"zqtx module: {zqtx.__file__}"


def _built(env, default):
    path = Path(os.environ.get(env, default))
    if not path.is_file():
        pytest.skip(f"{path} is not built (cmake -S . -B build && cmake --build build), "
                    f"or set {env}")
    return path


@pytest.fixture(scope="session")
def program():
    """The zqtx command-line program."""
    return _built("ZQTX_PROGRAM", BUILD / "bin" / "zqtx")


@pytest.fixture(scope="session")
def czqtx():
    """The czqtx program, for the tests that hold the plugin against it."""
    return _built("CZQTX_PROGRAM", BUILD / "bin" / "czqtx")


@pytest.fixture(scope="session")
def probe():
    """A small program that calls the library's simple C functions."""
    return _built("ZQTX_CAPI_PROBE", BUILD / "python" / "zqtx_capi_probe")


@pytest.fixture(scope="session")
def shared_images():
    path = Path(os.environ.get("ZQTX_IMAGES", ROOT.parent / "shared" / "images"))
    if not path.is_dir():
        pytest.skip(f"needs the reference pictures in ../shared/images (not found: {path})")
    return path


# ------------------------------------------------------------------ pictures

def synthetic(height, width, seed=1, alpha=True):
    """Gradients, edges and noise: something like a photograph, with a soft alpha."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r = 255 * x / max(width - 1, 1)
    g = 255 * y / max(height - 1, 1)
    b = np.where((x // 5 + y // 3) % 2 == 0, 40.0, 210.0)
    rgb = np.stack([r, g, b], axis=2) + rng.normal(0, 12, (height, width, 3))
    px = np.empty((height, width, 4), np.uint8)
    px[:, :, :3] = np.clip(rgb, 0, 255).astype(np.uint8)
    if alpha:
        d = np.hypot(x - width / 2, y - height / 2) / max(width, height, 1)
        px[:, :, 3] = np.clip(255 * (1.2 - 2 * d), 0, 255).astype(np.uint8)
    else:
        px[:, :, 3] = 255
    return px


def read_tga(path):
    """Pixels of an uncompressed 24/32-bit TGA as (height, width, 4) RGBA, top row first."""
    data = Path(path).read_bytes()
    id_len, cmap, kind = data[0], data[1], data[2]
    width, height, depth, desc = struct.unpack_from("<HHBB", data, 12)
    assert cmap == 0 and kind == 2 and depth in (24, 32), "not an uncompressed true-colour TGA"
    bpp = depth // 8
    raw = np.frombuffer(data, np.uint8, width * height * bpp, 18 + id_len)
    raw = raw.reshape(height, width, bpp)
    px = np.full((height, width, 4), 255, np.uint8)
    px[:, :, 0], px[:, :, 1], px[:, :, 2] = raw[:, :, 2], raw[:, :, 1], raw[:, :, 0]
    if bpp == 4:
        px[:, :, 3] = raw[:, :, 3]
    return px if desc & 0x20 else px[::-1].copy()


def write_tga(path, pixels):
    """A 32-bit TGA of (height, width, 4) RGBA pixels, stored bottom row first."""
    height, width = pixels.shape[:2]
    header = bytes([0, 0, 2]) + bytes(9) + struct.pack("<HHBB", width, height, 32, 8)
    bgra = np.ascontiguousarray(pixels[::-1][:, :, (2, 1, 0, 3)])
    Path(path).write_bytes(header + bgra.tobytes())


@pytest.fixture(scope="session")
def rose():
    """The sample picture kept in the tree (70 x 46, opaque)."""
    return read_tga(ROOT / "samples" / "rose_crop.tga")


# Pictures for the comparisons: sizes off and on the 8-pixel grid, one pixel,
# single rows and columns, opaque and translucent.
PICTURES = {
    "synthetic_37x23": lambda: synthetic(23, 37, seed=1),
    "synthetic_64x48_opaque": lambda: synthetic(48, 64, seed=2, alpha=False),
    "one_pixel": lambda: synthetic(1, 1, seed=3),
    "one_row": lambda: synthetic(1, 29, seed=4),
    "one_column": lambda: synthetic(17, 1, seed=5),
    "rose_crop": lambda: read_tga(ROOT / "samples" / "rose_crop.tga"),
}


@pytest.fixture(params=sorted(PICTURES), scope="session")
def picture(request):
    return PICTURES[request.param]()


# Option sets: the module's keywords and the zqtx program's flags for them.
OPTION_SETS = {
    "defaults": ({}, []),
    "q30": ({"quality": 30}, ["-q", "0.3"]),
    "q12.5": ({"quality": 12.5}, ["-q", "0.125"]),
    "q100_full_chroma": ({"quality": 100, "downsample_chroma": False}, ["-q", "1", "-nds"]),
    "no_chroma": ({"keep_chroma": False}, ["-nuv"]),
    "no_alpha": ({"keep_alpha": False}, ["-na"]),
    "no_chroma_no_alpha": ({"keep_chroma": False, "keep_alpha": False}, ["-nuva"]),
    # The exact path ignores the tune: the program's bytes for the same settings.
    "tune_psnr": ({"tune": "psnr"}, []),
    "q80_tune_perceptual": ({"quality": 80, "tune": "perceptual"}, ["-q", "0.8"]),
}


def run(args, **kw):
    """Runs a program; returns its completed process, failing the test on a non-zero status."""
    p = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)
    assert p.returncode == 0, f"{args[0]} failed ({p.returncode}):\n{p.stdout}\n{p.stderr}"
    return p
