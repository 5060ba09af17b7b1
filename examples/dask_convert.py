#!/usr/bin/python3
"""Converts a folder of PNG and JPEG pictures to ZQTX on a Dask cluster.

    dask_convert.py SOURCE OUTPUT [options]

SOURCE is a folder (every .png, .jpg and .jpeg below it), a glob pattern
("photos/*/*", again the files with those suffixes), a single file, or any
of them as a URL of a file system fsspec knows ("s3://bucket/photos/",
"gcs://bucket/2024/*.png"). OUTPUT is a folder or a
URL; each picture lands at its path below SOURCE (below the fixed part of a
pattern) with its suffix replaced by .zqtx, or kept before .zqtx where two
pictures differ only in their suffix (photo.png.zqtx, photo.jpg.zqtx).

Without --scheduler, and without the Dask setting scheduler-address (for
example from DASK_SCHEDULER_ADDRESS), the run starts a LocalCluster of
--workers processes on this machine. With an address it runs on that
cluster unchanged: every worker then needs the zqtx module, Pillow and the
fsspec back end of both URLs, and must reach them.

Pictures are turned upright by their EXIF orientation and keep their colour
profile, EXIF (orientation 1) and XMP, as czqtx does (--keep-orientation,
--strip as there). Grey pictures are coded without chroma, and pictures whose alpha is opaque
everywhere (or that have none) without alpha. Each picture is one task. A
picture that cannot be read or converted is reported at the end and the
others go on. Exit status: 0 when every picture was converted, 1 when some
failed or none was found.
"""

import argparse
import io
import json
import os
import sys
import time

# Standard Debian packages for Dask, fsspec and Pillow.
import dask
import fsspec
import numpy as np
from distributed import Client, LocalCluster, as_completed
from PIL import Image

PICTURE_SUFFIXES = (".png", ".jpg", ".jpeg")
GLOB_CHARS = "*?["


# ----------------------------------------------------------------- the task

def load_picture(raw, keep_orientation=False):
    """Pillow image of a PNG or JPEG, upright, 8 bits per sample, with its
    colour profile, EXIF and XMP as czqtx keeps them (zqtx.Metadata) and what
    was left out of them."""
    import zqtx.pillow

    im = Image.open(io.BytesIO(raw))
    if im.format not in ("PNG", "JPEG"):
        raise ValueError(f"a {im.format} picture, not PNG or JPEG")
    im.load()
    im, meta, dropped = zqtx.pillow.upright(im, keep_orientation)
    if im.mode == "I":
        # Pillow reads 16-bit grey PNG as 32-bit integers: keep the high byte.
        im = Image.fromarray((np.asarray(im) >> 8).clip(0, 255).astype(np.uint8), "L")
    return im, meta, dropped


def convert_one(in_fs, src, out_fs, dst, options):
    """Converts one picture. Never raises: failures come back as results."""
    import zqtx
    import zqtx.pillow

    start = time.perf_counter()
    result = {"source": src, "output": dst, "ok": False, "input_bytes": 0}
    try:
        raw = in_fs.cat_file(src)
        result["input_bytes"] = len(raw)
        try:
            im, meta, dropped = load_picture(raw, options.get("keep_orientation", False))
        except Image.UnidentifiedImageError:
            raise ValueError("not a picture Pillow can read") from None
        pixels, grey = zqtx.pillow.image_pixels(im)
        # An alpha plane that is opaque everywhere is not worth its bytes.
        alpha = pixels.shape[2] == 4 and not bool(np.all(pixels[:, :, 3] == 255))
        data = zqtx.encode(
            pixels,
            quality=options["quality"],
            downsample_chroma=options["downsample_chroma"],
            keep_chroma=not grey,
            keep_alpha=alpha and options["keep_alpha"],
            exact=options["exact"],
            threads=options["codec_threads"],
            **({} if options.get("strip") else meta._asdict()),
        )
        parent = dst.rsplit("/", 1)[0] if "/" in dst else ""
        if parent:
            out_fs.makedirs(parent, exist_ok=True)
        try:
            out_fs.pipe_file(dst, data)
        except BaseException:
            # No half-written output survives a failed write.
            try:
                out_fs.rm_file(dst)
            except Exception:
                pass
            raise
        result.update(ok=True, output_bytes=len(data), pixels=int(pixels.shape[0] * pixels.shape[1]))
        if dropped and not options.get("strip"):
            result["warnings"] = dropped
    except Exception as e:  # reported, never fatal to the run
        result["error"] = f"{type(e).__name__}: {e}"
    result["seconds"] = time.perf_counter() - start
    return result


# ----------------------------------------------------------- the listing

def list_pictures(source, storage_options):
    """The file system, the root the outputs mirror, and the pictures below it
    with their sizes in bytes."""
    fs, path = fsspec.core.url_to_fs(source, **storage_options)
    path = path.rstrip("/") or "/"
    if any(c in path for c in GLOB_CHARS):
        static = path[: min(path.index(c) for c in GLOB_CHARS if c in path)]
        root = static.rsplit("/", 1)[0] if "/" in static else ""
        found = {p: i for p, i in fs.glob(path, detail=True).items()
                 if p.lower().endswith(PICTURE_SUFFIXES)}
    elif fs.isdir(path):
        root = path
        found = {p: i for p, i in fs.find(path, detail=True).items()
                 if p.lower().endswith(PICTURE_SUFFIXES)}
    elif fs.isfile(path):
        root = path.rsplit("/", 1)[0] if "/" in path else ""
        found = {path: fs.info(path)}
    else:
        raise FileNotFoundError(f"{source}: no such folder, file or pattern")
    return fs, root, {p: i.get("size") or 0 for p, i in sorted(found.items())
                      if i.get("type") == "file"}


def below(root, src):
    """A picture's path below the root of the listing."""
    prefix = root.rstrip("/") + "/"
    return src[len(prefix):] if root and src.startswith(prefix) else src.lstrip("/")


def output_paths(out_root, root, files):
    """Each picture's output: its path below root, the suffix replaced by .zqtx.

    Pictures that would land on one output (photo.png and photo.jpg) keep
    their whole name instead: photo.png.zqtx and photo.jpg.zqtx.
    """
    def stem(r):
        return r.rsplit(".", 1)[0] if "." in r.rsplit("/", 1)[-1] else r

    rels = [below(root, f) for f in files]
    taken = {}
    for r in rels:
        taken[stem(r)] = taken.get(stem(r), 0) + 1
    base = out_root.rstrip("/")
    return [f"{base}/{r if taken[stem(r)] > 1 else stem(r)}.zqtx" for r in rels]


# -------------------------------------------------------------- reporting

class Progress:
    """A bar on a terminal; otherwise one line per picture."""

    def __init__(self, total, root, stream=sys.stderr):
        self.total, self.done, self.failed = total, 0, 0
        self.root = root
        self.stream = stream
        self.tty = stream.isatty()
        self.start = time.perf_counter()

    def update(self, r):
        self.done += 1
        self.failed += not r["ok"]
        if self.tty:
            width = 30
            filled = width * self.done // self.total
            rate = self.done / max(time.perf_counter() - self.start, 1e-9)
            self.stream.write(
                f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total}"
                f"  {self.failed} failed  {rate:.1f}/s ")
            if self.done == self.total:
                self.stream.write("\n")
        else:
            what = (f"{r['input_bytes']} -> {r['output_bytes']} bytes" if r["ok"]
                    else f"FAILED: {r['error']}")
            width = len(str(self.total))
            self.stream.write(f"[{self.done:{width}}/{self.total}] {below(self.root, r['source'])}: "
                              f"{what}\n")
        self.stream.flush()


def human(n):
    for unit in ("B", "KiB", "MiB", "GiB"):
        if abs(n) < 1024 or unit == "GiB":
            return f"{n:.1f} {unit}" if unit != "B" else f"{n} B"
        n /= 1024


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def summary(results, seconds, workers, threads, root):
    ok = [r for r in results if r["ok"]]
    bad = [r for r in results if not r["ok"]]
    lines = [f"converted {len(ok)} of {len(results)} pictures in {seconds:.2f} s "
             f"on {plural(workers, 'worker')} ({plural(threads, 'thread')})"]
    if ok:
        src = sum(r["input_bytes"] for r in ok)
        out = sum(r["output_bytes"] for r in ok)
        px = sum(r["pixels"] for r in ok)
        lines.append(f"  input   {human(src)} in files, {px / 1e6:.2f} Mpixel")
        lines.append(f"  output  {human(out)}, {100.0 * out / max(src, 1):.1f}% of the input files, "
                     f"{8.0 * out / max(px, 1):.2f} bits per pixel")
        lines.append(f"  rate    {px / 1e6 / max(seconds, 1e-9):.1f} Mpixel/s, "
                     f"{len(ok) / max(seconds, 1e-9):.1f} pictures/s")
        slow = max(ok, key=lambda r: r["seconds"])
        lines.append(f"  slowest {below(root, slow['source'])}, {slow['seconds']:.2f} s "
                     f"of {sum(r['seconds'] for r in ok):.2f} s in all tasks")
    lines.append(f"failed: {len(bad)}")
    for r in sorted(bad, key=lambda r: r["source"]):
        lines.append(f"  {below(root, r['source'])}: {r['error']}")
    return "\n".join(lines)


# ------------------------------------------------------------------- main

def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                epilog="Exit status: 0 all converted, 1 some failed or none found.")
    p.add_argument("source", help="folder, glob pattern or URL of PNG/JPEG pictures")
    p.add_argument("output", help="folder or URL for the .zqtx files")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a running Dask scheduler (tcp://host:8786); default: a LocalCluster")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                   help="worker processes of the LocalCluster (default: one per core, %(default)s)")
    p.add_argument("--threads-per-worker", type=int, default=1,
                   help="threads in each LocalCluster worker (default 1)")
    p.add_argument("--quality", type=float, default=85.0,
                   help="0 to 100, higher is finer (default 85), as for JPEG")
    p.add_argument("--exact", action="store_true", help="the bytes the zqtx program writes")
    p.add_argument("--downsample-chroma", dest="downsample_chroma", action="store_const",
                   const=True, default=None,
                   help="halve the chroma planes (default: halved up to quality 85, full above)")
    p.add_argument("--no-downsample-chroma", dest="downsample_chroma", action="store_const",
                   const=False, help="keep the chroma planes at full size")
    p.add_argument("--no-alpha", dest="keep_alpha", action="store_false",
                   help="drop alpha: every output decodes opaque")
    p.add_argument("--keep-orientation", action="store_true",
                   help="store the pixels as they are, the EXIF orientation unchanged")
    p.add_argument("--strip", action="store_true", help="store no colour profile, EXIF or XMP")
    p.add_argument("--codec-threads", type=int, default=1,
                   help="threads of the codec inside one task (default 1; 0: automatic)")
    p.add_argument("--storage-options", type=json.loads, default={}, metavar="JSON",
                   help="fsspec options for both URLs, e.g. '{\"anon\": true}'")
    p.add_argument("--dashboard", action="store_true",
                   help="serve the LocalCluster's dashboard on 127.0.0.1 (a free port)")
    args = p.parse_args(argv)
    if not 0.0 <= args.quality <= 100.0:
        p.error("--quality must be from 0 to 100")
    if 0.0 < args.quality < 1.0:
        print(f"dask_convert: quality {args.quality:g} is on the 0\u2013100 scale: very low",
              file=sys.stderr)
    if args.workers < 1 or args.threads_per_worker < 1:
        p.error("--workers and --threads-per-worker must be at least 1")
    return args


def main(argv=None):
    args = parse_args(argv)
    try:
        in_fs, root, sizes = list_pictures(args.source, args.storage_options)
    except (OSError, ValueError) as e:
        print(f"dask_convert: {e}", file=sys.stderr)
        return 1
    if not sizes:
        print(f"dask_convert: no PNG or JPEG pictures in {args.source}", file=sys.stderr)
        return 1
    # The largest first, so that no big picture starts last and runs alone.
    files = sorted(sizes, key=lambda p: (-sizes[p], p))
    out_fs, out_root = fsspec.core.url_to_fs(args.output, **args.storage_options)
    out_fs.makedirs(out_root, exist_ok=True)
    options = {k: getattr(args, k) for k in
               ("quality", "exact", "downsample_chroma", "keep_alpha", "codec_threads",
                "keep_orientation", "strip")}

    address = args.scheduler or dask.config.get("scheduler-address", None)
    cluster = None
    if address:
        client = Client(address)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads_per_worker,
                               processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0" if args.dashboard else None)
        client = Client(cluster)
    try:
        info = client.scheduler_info()["workers"]
        workers = len(info)
        threads = sum(w["nthreads"] for w in info.values())
        print(f"dask_convert: {len(files)} pictures from {args.source} to {args.output} "
              f"on {client.scheduler.address} ({plural(workers, 'worker')}, "
              f"{plural(threads, 'thread')})", file=sys.stderr)
        if args.dashboard and cluster is not None:
            print(f"dask_convert: dashboard {client.dashboard_link}", file=sys.stderr)

        start = time.perf_counter()
        # One task per picture; the larger pictures go first.
        futures = [client.submit(convert_one, in_fs, src, out_fs, dst, options, pure=False,
                                 priority=len(files) - k)
                   for k, (src, dst) in enumerate(zip(files, output_paths(out_root, root, files)))]
        source_of = {f.key: src for f, src in zip(futures, files)}
        progress = Progress(len(files), root)
        results = []
        for future in as_completed(futures):
            try:
                r = future.result()
            except Exception as e:  # the task itself was lost: a worker died
                r = {"source": source_of[future.key], "ok": False, "input_bytes": 0,
                     "error": f"{type(e).__name__}: {e}"}
            results.append(r)
            for w in r.get("warnings", []):
                print(f"dask_convert: {r['source']}: warning: {w}", file=sys.stderr)
            progress.update(r)
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    print(summary(results, seconds, workers, threads, root))
    return 0 if all(r["ok"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
