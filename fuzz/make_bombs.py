#!/usr/bin/env python3
"""Writes fuzz/bombs/: tiny files that declare huge pictures.

    fuzz/make_bombs.py [ZQTX_ENCODER]

Each is a few hundred bytes and asks a careless reader for gigabytes: JPEG
frames of 65500 x 16384 (baseline, grey, progressive, arithmetic-coded)
whose scan data stops after 20 bytes, a grey JPEG just beyond the codec's
2^30-pixel rule, a PNG of 65528 x 16384 RGBA at 16 bits with an empty
IDAT, and a ZQTX file whose size tag says 65528 x 16384 around the stream
of a 16 x 16 picture. The tests, the fuzz regressions and bench/bombs.sh
read them. Needs Pillow and jpegtran; the ZQTX one needs the codec's czqtx
(default build/bin/czqtx). The output is deterministic.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "bombs")


def picture(mode):
    img = Image.new(mode, (16, 16))
    px = img.load()
    for y in range(16):
        for x in range(16):
            v = (x * 16 + y * 7) & 255
            px[x, y] = v if mode == "L" else (v, 255 - v, (x * y) & 255)
    return img


def jpeg(mode, **kw):
    b = io.BytesIO()
    picture(mode).save(b, "JPEG", quality=90, **kw)
    return b.getvalue()


def with_size(data, width, height, scan_bytes=20):
    """The frame header's size replaced; the scan cut after scan_bytes, then EOI."""
    d = bytearray(data)
    i = 2
    while i + 4 <= len(d):
        marker, length = d[i + 1], struct.unpack(">H", d[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2, 0xC9, 0xCA):
            struct.pack_into(">HH", d, i + 5, height, width)
        if marker == 0xDA:
            start = i + 2 + length
            return bytes(d[:start + scan_bytes]) + b"\xff\xd9"
        i += 2 + length
    raise SystemExit("no scan in the JPEG")


def arithmetic(data):
    with tempfile.TemporaryDirectory() as t:
        src = os.path.join(t, "in.jpg")
        with open(src, "wb") as f:
            f.write(data)
        return subprocess.run(["jpegtran", "-arithmetic", src], check=True,
                              stdout=subprocess.PIPE).stdout


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_bomb():
    ihdr = struct.pack(">IIBBBBB", 65528, 16384, 16, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"") +
            chunk(b"IEND", b""))


def zqtx_bomb(czqtx):
    with tempfile.TemporaryDirectory() as t:
        src, dst = os.path.join(t, "in.ppm"), os.path.join(t, "out.zqtx")
        picture("RGB").save(src)
        subprocess.run([czqtx, "--exact", "-q", "90", src, "-o", dst], check=True)
        d = bytearray(open(dst, "rb").read())
    at = d.index(b"size")
    struct.pack_into("<HH", d, at + 4, 65528, 16384)
    return bytes(d)


def main():
    czqtx = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin",
                                                               "czqtx")
    files = {
        "baseline_65500x16384.jpg": with_size(jpeg("RGB"), 65500, 16384),
        "grey_65500x16384.jpg": with_size(jpeg("L"), 65500, 16384),
        "progressive_65500x16384.jpg": with_size(jpeg("RGB", progressive=True), 65500, 16384),
        "arithmetic_65500x16384.jpg": with_size(arithmetic(jpeg("RGB")), 65500, 16384),
        "grey_65497x16393.jpg": with_size(jpeg("L"), 65497, 16393),
        "rgba16_65528x16384_empty_idat.png": png_bomb(),
        "zqtx_65528x16384.zqtx": zqtx_bomb(czqtx),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
