"""Builds zqtx._zqtx from the library's sources in this tree.

The library is compiled into the extension with the flags its own build uses,
so the module writes the same bytes as the zqtx program. Run from a checkout:

    /usr/bin/python3 -m pip install --no-build-isolation --break-system-packages ./python
"""

import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent

if not (ROOT / "include" / "zqtx" / "zqtx.h").is_file():
    sys.exit(
        "setup.py: the library's sources are not beside this folder; build from a "
        "checkout of the zqtx tree (pip install ./python)"
    )


def library_version():
    """The version in include/zqtx/zqtx.h: the package's too."""
    text = (ROOT / "include" / "zqtx" / "zqtx.h").read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        m = re.search(r"^#define ZQTX_VERSION_%s (\d+)$" % part, text, re.M)
        if not m:
            sys.exit("setup.py: no ZQTX_VERSION_%s in include/zqtx/zqtx.h" % part)
        parts.append(m.group(1))
    return ".".join(parts)


def rel(path):
    """A path relative to this folder, as setuptools wants sources."""
    return os.path.relpath(path, HERE)


LIBRARY_SOURCES = sorted(rel(p) for p in (ROOT / "src").rglob("*.cc"))
HEADERS = sorted(rel(p) for p in (ROOT / "src").rglob("*.h")) + [rel(ROOT / "include/zqtx/zqtx.h")]

# The library's own build flags: the colour conversion needs every product and
# sum evaluated as written, so nothing may fuse or reorder them.
CXXFLAGS = ["-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math", "-fvisibility=hidden",
            "-Wall", "-Wextra"]


class ParallelBuildExt(build_ext):
    """Compiles the sources of an extension on up to ZQTX_BUILD_JOBS threads (4).

    Object files are named by their source's path from the top of the tree,
    so that the library's sources (../src/...) stay inside the build folder.
    """

    def build_extension(self, ext):
        jobs = max(1, int(os.environ.get("ZQTX_BUILD_JOBS", "4")))
        compiler = self.compiler
        serial_compile = compiler.compile
        serial_object_filenames = compiler.object_filenames

        def object_filenames(sources, strip_dir=0, output_dir=""):
            from_root = [os.path.relpath(HERE / s, ROOT) for s in sources]
            return serial_object_filenames(from_root, strip_dir, output_dir)

        def parallel_compile(sources, output_dir=None, macros=None, include_dirs=None,
                             debug=0, extra_preargs=None, extra_postargs=None, depends=None):
            def one(src):
                return serial_compile([src], output_dir, macros, include_dirs, debug,
                                      extra_preargs, extra_postargs, depends)[0]

            with ThreadPoolExecutor(jobs) as pool:
                return list(pool.map(one, sources))

        compiler.compile = parallel_compile
        compiler.object_filenames = object_filenames
        try:
            super().build_extension(ext)
        finally:
            compiler.compile = serial_compile
            compiler.object_filenames = serial_object_filenames


setup(
    version=library_version(),
    ext_modules=[
        Extension(
            "zqtx._zqtx",
            sources=["src/_zqtx.cc"] + LIBRARY_SOURCES,
            include_dirs=[rel(ROOT / "include"), rel(ROOT / "src"), rel(ROOT)],
            depends=HEADERS,
            language="c++",
            extra_compile_args=CXXFLAGS,
        )
    ],
    cmdclass={"build_ext": ParallelBuildExt},
)
