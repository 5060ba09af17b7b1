"""zqtx: the zqtx lossy image codec for Python.

    >>> import numpy as np, zqtx
    >>> pixels = np.zeros((48, 64, 4), np.uint8)      # height, width, RGBA
    >>> data = zqtx.encode(pixels, quality=85)         # bytes of a ZQTX file
    >>> zqtx.info(data).width, zqtx.decode(data).shape
    (64, (48, 64, 4))

encode takes uint8 pixels of shape (height, width, 4) RGBA or (height,
width, 3) RGB, rows top first, from any object with the buffer protocol (a
NumPy array, a memoryview); grey pixels, (height, width, 2) with alpha,
(height, width, 1) or (height, width), are coded as luma alone. quality
runs from 0 to 100 (default 85). decode returns a NumPy array of shape
(height, width, 4). Alpha is kept at 16 levels (0, 17, ... 255): a picture
with 256 levels of transparency comes back with 16, which shows as bands in
soft shadows and feathered edges. Both
release the interpreter lock while the codec works. Every failure raises
ZqtxError, a ValueError whose status is one of Status and whose message is
the line the library gives.

A file may carry an ICC colour profile, EXIF and XMP: encode(..., icc=,
exif=, xmp=) stores them (bytes), and info(data), metadata(data) and
decode(data, metadata=True) give them back. Readers of the picture pass
over them; a damaged metadata trailer warns and reads as none.

``import zqtx.pillow`` teaches Pillow to open and save ZQTX files.
"""

import collections as _collections
import enum as _enum

from . import _zqtx
from ._zqtx import Info, ZqtxError, encode, info, library_version, status_string
from ._zqtx import statuses as _statuses

Metadata = _collections.namedtuple("Metadata", ["icc", "exif", "xmp"])
Metadata.__doc__ = """The colour profile, EXIF (from its TIFF header on) and XMP of a
ZQTX file, each bytes or None."""


def metadata(data):
    """The ICC profile, EXIF and XMP a ZQTX file carries, as a Metadata.

    Reads the header and the metadata trailer only, never the pixels. A
    damaged trailer gives a UserWarning and Metadata(None, None, None).
    """
    return Metadata(*_zqtx.metadata(data))


def decode(data, max_pixels=None, threads=0, metadata=False):
    """decode(data, max_pixels=None, threads=0, metadata=False) -> numpy.ndarray

    Decodes a ZQTX file into a uint8 array of shape (height, width, 4), rows
    top first. max_pixels refuses larger pictures before any pixel memory is
    allocated. With metadata=True the result is (pixels, Metadata).
    """
    pixels = _zqtx.decode(data, max_pixels=max_pixels, threads=threads)
    if metadata:
        return pixels, Metadata(*_zqtx.metadata(data))
    return pixels


# The version of the library inside, which is the package's: one number, in
# include/zqtx/zqtx.h (setup.py reads it from there).
__version__ = "%d.%d.%d" % library_version

Status = _enum.IntEnum("Status", _statuses, module=__name__)
Status.__doc__ = "The library's status codes: ZqtxError.status is one of them."

__all__ = [
    "Info",
    "Metadata",
    "Status",
    "ZqtxError",
    "decode",
    "encode",
    "info",
    "library_version",
    "metadata",
    "status_string",
]
