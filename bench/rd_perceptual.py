#!/usr/bin/python3
"""Perceptual metrics, plots and tables for bench/rd_compare.sh.

  rd_perceptual.py convert IN.tga PREFIX
      writes PREFIX.ppm (RGB), PREFIX.pam (RGB and alpha) and PREFIX.png (RGB)
  rd_perceptual.py append CURVE IN.tga DECODED...
      appends two columns to the lines of CURVE, line i for DECODED i (PPM,
      PAM or PNG): SSIM as -10 log10(1 - SSIM) and the butteraugli distance
  rd_perceptual.py plot RESULTS NAME OUT.png [METRIC]
      the curves of one picture: all three metrics side by side, or METRIC
      (psnr, ssim or butteraugli) alone
  rd_perceptual.py table RESULTS ZQTX_RD
      the Bjontegaard rates of the own encoder against each codec, per
      metric, per picture and as means over all pictures and over photos

SSIM is skimage's structural_similarity with Gaussian windows (sigma 1.5,
11 x 11), on R, G and B, averaged; butteraugli is Debian's `butteraugli`
program on a pair of PNG files. Both compare R, G and B alone (alpha aside).
Needs Debian's python3-skimage, python3-matplotlib and butteraugli.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

# The codecs of a picture's curves: file suffix, label, line style.
CODECS = [
    ("own", "zqtx own encoder (czqtx's default)", "-o"),
    ("exact", "zqtx -c (reference choices)", "--"),
    ("jpeg", "libjpeg-turbo cjpeg", "-s"),
    ("webp", "libwebp cwebp", "-^"),
    ("jxl", "libjxl cjxl", "-v"),
]
# Metric: column of a curve line (1-based), axis label, and whether less is better.
METRICS = {
    "psnr": (4, "RGB PSNR (dB)", False),
    "ssim": (14, "SSIM as -10 log10(1 - SSIM) (dB)", False),
    "butteraugli": (15, "butteraugli distance", True),
}
FOREIGN = ["jpeg", "webp", "jxl"]


def read_pnm(path):
    """Binary PPM (P6) or PAM (P7), 8 bits: an H x W x C array."""
    d = open(path, "rb").read()
    if d[:2] == b"P6":
        fields, i = [], 2
        while len(fields) < 3:
            while d[i:i + 1].isspace():
                i += 1
            if d[i:i + 1] == b"#":
                while d[i:i + 1] != b"\n":
                    i += 1
                continue
            j = i
            while d[j:j + 1].isdigit():
                j += 1
            fields.append(int(d[i:j]))
            i = j
        w, h, ch = fields[0], fields[1], 3
        i += 1
    elif d[:2] == b"P7":
        end = d.index(b"ENDHDR\n")
        head = dict(line.split(None, 1) for line in d[3:end].decode().splitlines() if " " in line)
        w, h, ch = int(head["WIDTH"]), int(head["HEIGHT"]), int(head["DEPTH"])
        i = end + 7
    else:
        raise ValueError(path + ": not a PPM or PAM")
    return np.frombuffer(d, np.uint8, w * h * ch, i).reshape(h, w, ch)


def read_rgb(path):
    if path.endswith((".ppm", ".pam")):
        a = read_pnm(path)
        return np.repeat(a, 3, axis=2) if a.shape[2] < 3 else a[:, :, :3]
    return np.asarray(Image.open(path).convert("RGB"))


def convert(src, prefix):
    im = Image.open(src).convert("RGBA")
    a = np.asarray(im)
    h, w = a.shape[:2]
    with open(prefix + ".ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + a[:, :, :3].tobytes())
    with open(prefix + ".pam", "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
                + a.tobytes())
    Image.fromarray(a[:, :, :3]).save(prefix + ".png")


def ssim_db(a, b):
    from skimage.metrics import structural_similarity
    if min(a.shape[:2]) < 11:  # the 11 x 11 window
        return float("nan")
    s = structural_similarity(a, b, channel_axis=2, gaussian_weights=True, sigma=1.5,
                              use_sample_covariance=False, data_range=255)
    return 99.0 if s >= 1 else min(99.0, -10 * math.log10(1 - s))


def butteraugli(ref_png, b, tmp):
    dec = os.path.join(tmp, "dec.png")
    Image.fromarray(np.ascontiguousarray(b)).save(dec)
    r = subprocess.run(["butteraugli", ref_png, dec], capture_output=True, text=True, check=True)
    return float(r.stdout.split()[0])


def append(curve, src, decoded):
    lines = open(curve).read().splitlines()
    if len(lines) != len(decoded):
        sys.exit("rd_perceptual.py: %s has %d lines for %d pictures" % (curve, len(lines), len(decoded)))
    ref = np.asarray(Image.open(src).convert("RGB"))
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        ref_png = os.path.join(tmp, "ref.png")
        Image.fromarray(ref).save(ref_png)
        for line, path in zip(lines, decoded):
            b = read_rgb(path)
            if b.shape != ref.shape:
                sys.exit("rd_perceptual.py: %s is not the size of %s" % (path, src))
            out.append("%s %.4f %.4f" % (line, ssim_db(ref, b), butteraugli(ref_png, b, tmp)))
    open(curve, "w").write("\n".join(out) + "\n")


def load_curve(path):
    rows = []
    for line in open(path):
        v = [float(x) for x in line.split()]
        if len(v) >= 15:
            rows.append(v)
    return rows


def plot(results, name, out, only=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    metrics = [only] if only else list(METRICS)
    fig, axes = plt.subplots(1, len(metrics), figsize=(6.5 * len(metrics), 5), squeeze=False)
    for ax, m in zip(axes[0], metrics):
        col, label, _ = METRICS[m]
        for suffix, codec, style in CODECS:
            path = os.path.join(results, "curves", "%s.%s.txt" % (name, suffix))
            if not os.path.exists(path):
                continue
            rows = [r for r in load_curve(path) if r[col - 1] < 98]
            ax.plot([r[2] for r in rows], [r[col - 1] for r in rows], style, label=codec, ms=4)
        ax.set_xscale("log")
        ax.set_xlabel("bits per pixel")
        ax.set_ylabel(label)
        if METRICS[m][2]:
            ax.invert_yaxis()
        ax.grid(True, which="both", alpha=0.3)
        ax.set_title("%s: %s" % (name, m))
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=80)


def table(results, rd):
    curves = os.path.join(results, "curves")
    names = sorted(f[:-len(".own.txt")] for f in os.listdir(curves) if f.endswith(".own.txt"))
    cols = [(m, c) for m in METRICS for c in FOREIGN]
    bd = {}
    for n in names:
        for m, c in cols:
            ref = os.path.join(curves, "%s.%s.txt" % (n, c))
            test = os.path.join(curves, "%s.own.txt" % n)
            r = subprocess.run([rd, "bd", ref, test, m], capture_output=True, text=True, check=True)
            v = float(r.stdout.split()[0])
            bd[n, m, c] = None if math.isnan(v) else v
    head = "| picture | " + " | ".join("%s vs %s" % (m, c) for m, c in cols) + " |"
    lines = [head, "|---" * (len(cols) + 1) + "|"]
    fmt = lambda v: "n/a" if v is None else "%+.1f%%" % v

    def mean(group):
        out = []
        for m, c in cols:
            v = [bd[n, m, c] for n in group if bd[n, m, c] is not None]
            out.append(sum(v) / len(v) if v else None)
        return out

    for n in names:
        lines.append("| %s | %s |" % (n, " | ".join(fmt(bd[n, m, c]) for m, c in cols)))
    photos = [n for n in names if n.startswith("photo_")]
    lines.append("| **mean, all %d pictures** | %s |" % (len(names), " | ".join(fmt(v) for v in mean(names))))
    lines.append("| **mean, %d photos** | %s |" % (len(photos), " | ".join(fmt(v) for v in mean(photos))))
    # The short form: one row per metric, the codecs across.
    lines += ["", "| metric | vs libjpeg-turbo (cjpeg) | vs libwebp (cwebp) | vs libjxl (cjxl) |",
              "|---|---|---|---|"]
    all_m, ph_m = mean(names), mean(photos)
    for i, m in enumerate(METRICS):
        cells = ["%s (photos %s)" % (fmt(all_m[3 * i + k]), fmt(ph_m[3 * i + k])) for k in range(3)]
        lines.append("| %s | %s |" % (METRICS[m][1], " | ".join(cells)))
    print("\n".join(lines))


def main(argv):
    if len(argv) >= 3 and argv[1] == "convert":
        convert(argv[2], argv[3])
    elif len(argv) >= 4 and argv[1] == "append":
        append(argv[2], argv[3], argv[4:])
    elif len(argv) in (5, 6) and argv[1] == "plot":
        plot(argv[2], argv[3], argv[4], argv[5] if len(argv) == 6 else None)
    elif len(argv) == 4 and argv[1] == "table":
        table(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
