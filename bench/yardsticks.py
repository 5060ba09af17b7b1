#!/usr/bin/python3
"""czqtx/dzqtx beside cjpeg/djpeg, cwebp/dwebp and cjxl/djxl, run by compare.sh -Y.

    bench/yardsticks.py --czqtx C --dzqtx D --imgtool I --runstat R \
        [--runs N] [--cores LIST] [--plot FILE] PICTURE.tga...

Every codec gets each picture as PPM (RGB, any alpha dropped: the colour is
what they are compared on), the input every one of them reads fastest, and
writes PPM back. For each picture and codec it measures two points:

  default  each codec at its own default setting (czqtx -q 85, cjpeg 75,
           cwebp 75, cjxl distance 1);
  equal    each yardstick at the lowest setting whose PSNR reaches czqtx's at
           its default (found by bisection over the codec's quality scale).

At each point, on one thread (pinned with taskset to the first core of
--cores) and on all the cores of --cores (each codec told that many threads
where it takes a number; dwebp -mt; cjpeg and djpeg have no threads), the
medians of RUNS runs of processor time (user + sys) per megapixel and of
elapsed time. Every decoded picture must have the input's size and the PSNR
measured once for its point, or the script stops with status 1.

Prints Markdown tables on standard output; with --plot, draws the one-thread
decode time per megapixel against bits per pixel (python3-matplotlib).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

CODECS = ["zqtx", "jpeg", "webp", "jxl"]
# The quality scale each yardstick is searched over for the equal point,
# and its own default on that scale.
SCALE = {"jpeg": (1, 100, 75), "webp": (0, 100, 75), "jxl": (1, 100, None), "zqtx": (0, 100, 85)}


def die(msg):
    print("yardsticks.py: FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def note(msg):
    print("yardsticks.py: " + msg, file=sys.stderr)


class Bench:
    def __init__(self, args, tmp):
        self.a = args
        self.tmp = tmp
        self.cores = args.cores.split(",")
        self.one = self.cores[0]
        self.n = len(self.cores)

    def enc_cmd(self, codec, q, threads, src, out):
        if codec == "zqtx":
            return [self.a.czqtx, "-q", str(q), "-j", str(threads), src, "-o", out]
        if codec == "jpeg":
            return ["cjpeg", "-quality", str(q), "-outfile", out, src]
        if codec == "webp":
            return ["cwebp", "-quiet", "-q", str(q)] + (["-mt"] if threads > 1 else []) + [src, "-o", out]
        if codec == "jxl":
            qa = ["-q", str(q)] if q is not None else []
            # cjxl: 0 is no worker threads at all.
            return ["cjxl", "--quiet", src, out] + qa + ["--num_threads=%d" % (0 if threads == 1 else threads)]
        raise ValueError(codec)

    def dec_cmd(self, codec, threads, coded, out):
        if codec == "zqtx":
            return [self.a.dzqtx, "-j", str(threads), coded, "-o", out]
        if codec == "jpeg":
            return ["djpeg", "-ppm", "-outfile", out, coded]
        if codec == "webp":
            return ["dwebp", "-quiet", "-ppm"] + (["-mt"] if threads > 1 else []) + [coded, "-o", out]
        if codec == "jxl":
            return ["djxl", coded, out, "--quiet", "--num_threads=%d" % threads]
        raise ValueError(codec)

    def run(self, cmd, cores):
        stat = os.path.join(self.tmp, "stat")
        p = subprocess.run(["taskset", "-c", cores, self.a.runstat, stat] + cmd,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            die("'%s' failed (status %d): %s" % (" ".join(cmd), p.returncode, p.stderr.strip()))
        user, sys_, wall, rss = (int(v) for v in open(stat).read().split())
        return (user + sys_) / 1e6, wall / 1e6, rss, p.stderr

    def psnr(self, ref, test):
        p = subprocess.run([self.a.imgtool, "psnr", ref, test], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            die("%s does not match %s: %s" % (test, ref, p.stderr.strip()))
        v = p.stdout.strip()
        return float("inf") if v == "inf" else float(v)

    def ext(self, codec):
        return {"zqtx": "zqtx", "jpeg": "jpg", "webp": "webp", "jxl": "jxl"}[codec]

    def point(self, codec, q, src):
        """One round trip on one thread: bytes, PSNR, model bits per pixel (zqtx)."""
        coded = os.path.join(self.tmp, "probe." + self.ext(codec))
        back = os.path.join(self.tmp, "probe.ppm")
        cmd = self.enc_cmd(codec, q, 1, src, coded)
        if codec == "zqtx":
            cmd.insert(1, "-v")
        _, _, _, err = self.run(cmd, self.one)
        mbpp = None
        if codec == "zqtx":
            m = re.search(r"([0-9.]+) model bits per pixel", err)
            if not m:
                die("czqtx -v printed no model bits: " + err)
            mbpp = float(m.group(1))
        self.run(self.dec_cmd(codec, 1, coded, back), self.one)
        return os.path.getsize(coded), self.psnr(src, back), mbpp

    def equal_setting(self, codec, target, src):
        """The lowest setting on the codec's scale whose PSNR reaches target."""
        lo, hi, _ = SCALE[codec]
        if self.point(codec, hi, src)[1] < target:
            return hi
        while lo < hi:
            mid = (lo + hi) // 2
            if self.point(codec, mid, src)[1] >= target:
                hi = mid
            else:
                lo = mid + 1
        return lo

    def timed(self, codec, q, src, pixels):
        """Medians over RUNS: per thread mode, enc/dec cpu ms per MP and wall ms."""
        coded = os.path.join(self.tmp, "t." + self.ext(codec))
        back = os.path.join(self.tmp, "t.ppm")
        res = {}
        for mode, cores, threads in (("1", self.one, 1), ("all", self.a.cores, self.n)):
            e_cpu, e_wall, d_cpu, d_wall, e_rss, d_rss = [], [], [], [], [], []
            for _ in range(self.a.runs):
                c, w, rss, _ = self.run(self.enc_cmd(codec, q, threads, src, coded), cores)
                e_cpu.append(c)
                e_wall.append(w)
                e_rss.append(rss)
                c, w, rss, _ = self.run(self.dec_cmd(codec, threads, coded, back), cores)
                d_cpu.append(c)
                d_wall.append(w)
                d_rss.append(rss)
                self.psnr(src, back)  # every round trip keeps the size
            mp = pixels / 1e6
            res[mode] = dict(enc_cpu=statistics.median(e_cpu) * 1e3 / mp,
                             dec_cpu=statistics.median(d_cpu) * 1e3 / mp,
                             enc_wall=statistics.median(e_wall) * 1e3,
                             dec_wall=statistics.median(d_wall) * 1e3,
                             enc_rss=statistics.median(e_rss) * 1024 / pixels,
                             dec_rss=statistics.median(d_rss) * 1024 / pixels)
        return res


def fmt(v, d=1):
    return "%.*f" % (d, v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--czqtx", required=True)
    ap.add_argument("--dzqtx", required=True)
    ap.add_argument("--imgtool", required=True)
    ap.add_argument("--runstat", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cores", default="0,1,2,3")
    ap.add_argument("--plot")
    ap.add_argument("pictures", nargs="+")
    a = ap.parse_args()
    codecs = [c for c in CODECS if c == "zqtx" or all(
        subprocess.run(["sh", "-c", "command -v " + t], stdout=subprocess.DEVNULL).returncode == 0
        for t in {"jpeg": ("cjpeg", "djpeg"), "webp": ("cwebp", "dwebp"), "jxl": ("cjxl", "djxl")}[c])]
    skipped = [c for c in CODECS if c not in codecs]
    rows = []
    with tempfile.TemporaryDirectory(prefix="zqtx-yardsticks.") as tmp:
        b = Bench(a, tmp)
        for pic in a.pictures:
            name = os.path.basename(pic)
            w, h, _ = (int(v) for v in subprocess.check_output([a.imgtool, "info", pic]).split())
            src = os.path.join(tmp, "in.ppm")
            subprocess.check_call([a.imgtool, "toppm", pic, src])
            zbytes, zpsnr, zmb = b.point("zqtx", 85, src)
            for codec in codecs:
                for kind in ("default", "equal"):
                    if codec == "zqtx" and kind == "equal":
                        continue
                    q = SCALE[codec][2] if kind == "default" else b.equal_setting(codec, zpsnr, src)
                    note("%s: %s %s (setting %s)" % (name, codec, kind, q))
                    nbytes, psnr, mb = b.point(codec, q, src)
                    t = b.timed(codec, q, src, w * h)
                    rows.append(dict(pic=name, mp=w * h / 1e6, codec=codec, kind=kind,
                                     q="default" if q is None else q, bpp=nbytes * 8 / (w * h),
                                     psnr=psnr, mbpp=mb, t=t))
    cpu = ""
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    print("Median of %d runs; one thread pinned to core %s, all cores = %d pinned to cores %s; "
          "cpu = processor time (user + sys) in ms per megapixel, wall = elapsed ms; "
          "B/px = peak resident bytes per pixel; equal = each yardstick at its lowest setting "
          "reaching the PSNR of czqtx -q 85; CPU: %s" % (a.runs, a.cores.split(",")[0],
                                                        len(a.cores.split(",")), a.cores, cpu))
    print()
    print("| picture | MP | codec | point | setting | bpp | model bits/px | PSNR | "
          "enc cpu/MP 1t | dec cpu/MP 1t | enc wall 1t | dec wall 1t | "
          "enc wall all | dec wall all | dec cpu/MP all | enc B/px | dec B/px |")
    print("|---|--:|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for r in rows:
        one, al = r["t"]["1"], r["t"]["all"]
        print("| %s | %.2f | %s | %s | %s | %.3f | %s | %.2f | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["pic"], r["mp"], {"zqtx": "czqtx/dzqtx", "jpeg": "cjpeg/djpeg", "webp": "cwebp/dwebp",
                                "jxl": "cjxl/djxl"}[r["codec"]], r["kind"], r["q"], r["bpp"],
            "%.2f" % r["mbpp"] if r["mbpp"] is not None else "-", r["psnr"],
            fmt(one["enc_cpu"]), fmt(one["dec_cpu"]), fmt(one["enc_wall"]), fmt(one["dec_wall"]),
            fmt(al["enc_wall"]), fmt(al["dec_wall"]), fmt(al["dec_cpu"]),
            fmt(one["enc_rss"]), fmt(one["dec_rss"])))
    # Ratios of dzqtx/czqtx to each yardstick, per picture, at the default points.
    print()
    print("| picture | against | point | dec cpu 1t zqtx/them | dec wall all zqtx/them | "
          "enc cpu 1t zqtx/them | enc wall all zqtx/them |")
    print("|---|---|---|--:|--:|--:|--:|")
    for r in rows:
        if r["codec"] == "zqtx":
            continue
        z = next(x for x in rows if x["pic"] == r["pic"] and x["codec"] == "zqtx")
        zt, t = z["t"], r["t"]
        print("| %s | %s | %s | %.2f | %.2f | %.2f | %.2f |" % (
            r["pic"], r["codec"], r["kind"], zt["1"]["dec_cpu"] / t["1"]["dec_cpu"],
            zt["all"]["dec_wall"] / t["all"]["dec_wall"], zt["1"]["enc_cpu"] / t["1"]["enc_cpu"],
            zt["all"]["enc_wall"] / t["all"]["enc_wall"]))
    for c in skipped:
        print("\nSkipped: %s (its programs were not found)" % c)
    if a.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(8.5, 4.5))
        marks = {"zqtx": "o", "jpeg": "s", "webp": "^", "jxl": "D"}
        for c in codecs:
            for kind, fill in (("default", "full"), ("equal", "none")):
                pts = [r for r in rows if r["codec"] == c and r["kind"] == kind]
                if not pts:
                    continue
                ax.scatter([r["bpp"] for r in pts], [r["t"]["1"]["dec_cpu"] for r in pts],
                           marker=marks[c], facecolors=None if fill == "full" else "none",
                           edgecolors="C%d" % codecs.index(c), color="C%d" % codecs.index(c),
                           label="%s %s" % (c, kind))
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("bits per pixel")
        ax.set_ylabel("decode, processor ms per megapixel (one thread)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0))
        fig.tight_layout()
        fig.savefig(a.plot, dpi=110)


if __name__ == "__main__":
    main()
