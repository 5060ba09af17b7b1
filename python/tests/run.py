"""Runs the Python suite for ctest: reports missing Debian packages as a skip.

Exit status 77 means skipped (ctest's SKIP_RETURN_CODE); anything else is
pytest's own status. Extra arguments go to pytest.
"""

import importlib
import os
import sys

# The packages every test needs; those only some tests need (Pillow, Dask)
# are checked by the tests themselves, which skip and say so.
NEEDED = {"numpy": "python3-numpy", "pytest": "python3-pytest"}

def importable(name):
    try:
        importlib.import_module(name)
        return True
    except ImportError:
        return False


missing = [deb for mod, deb in NEEDED.items() if not importable(mod)]
if missing:
    print("python: skipped: missing Debian packages: " + " ".join(missing))
    print("python: install them with: apt-get install -y " + " ".join(missing))
    sys.exit(77)

import pytest  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
status = pytest.main([here, "-p", "no:cacheprovider", "-rs"] + sys.argv[1:])
# "No tests collected" is a failure here, not a pass.
sys.exit(1 if status == pytest.ExitCode.NO_TESTS_COLLECTED else int(status))
