"""The package's metadata, as pip show gives it: name, one version, licence, URLs."""

import email.parser
import importlib.metadata
import re
import subprocess
import sys

import pytest

import zqtx
from conftest import ROOT


def header_version():
    text = (ROOT / "include" / "zqtx" / "zqtx.h").read_text()
    return ".".join(re.search(r"^#define ZQTX_VERSION_%s (\d+)$" % p, text, re.M).group(1)
                    for p in ("MAJOR", "MINOR", "PATCH"))


def check(meta):
    assert meta["Name"] == "zqtx"
    assert meta["Version"] == header_version() == zqtx.__version__
    assert meta["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in meta.get_all("Classifier")
    assert meta["Summary"].startswith("The zqtx lossy image codec")
    urls = dict(u.split(", ", 1) for u in meta.get_all("Project-URL"))
    assert set(urls) >= {"Homepage", "Source", "Issues"}
    assert all(u.startswith("https://") for u in urls.values())


def test_the_version_is_the_headers_everywhere():
    assert zqtx.__version__ == "%d.%d.%d" % zqtx.library_version == header_version()
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert re.search(r"project\(zqtx VERSION (\S+)", cmake).group(1) == header_version()


def test_metadata_of_the_source_tree(tmp_path):
    # egg_info writes the metadata a wheel would carry, without compiling.
    p = subprocess.run([sys.executable, "setup.py", "-q", "egg_info", "-e", str(tmp_path)],
                       cwd=ROOT / "python", capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    (info,) = tmp_path.glob("*.egg-info/PKG-INFO")
    check(email.parser.Parser().parsestr(info.read_text()))


def test_metadata_of_the_installed_package():
    try:
        meta = importlib.metadata.metadata("zqtx")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("zqtx is not installed by pip here (the build tree's module has no metadata)")
    check(meta)
