"""zqtx: the zqtx lossy image codec for Python.

    >>> import numpy as np, zqtx
    >>> pixels = np.zeros((48, 64, 4), np.uint8)      # height, width, RGBA
    >>> data = zqtx.encode(pixels, quality=85)         # bytes of a ZQTX file
    >>> zqtx.info(data).width, zqtx.decode(data).shape
    (64, (48, 64, 4))

encode takes uint8 pixels of shape (height, width, 4) or (height, width, 3),
rows top first, from any object with the buffer protocol (a NumPy array, a
memoryview); decode returns a NumPy array of shape (height, width, 4). Both
release the interpreter lock while the codec works. Every failure raises
ZqtxError, a ValueError whose status is one of Status and whose message is
the line the library gives.

``import zqtx.pillow`` teaches Pillow to open and save ZQTX files.
"""

import enum as _enum

from ._zqtx import Info, ZqtxError, decode, encode, info, library_version, status_string
from ._zqtx import statuses as _statuses

__version__ = "1.0.0"

Status = _enum.IntEnum("Status", _statuses, module=__name__)
Status.__doc__ = "The library's status codes: ZqtxError.status is one of them."

__all__ = [
    "Info",
    "Status",
    "ZqtxError",
    "decode",
    "encode",
    "info",
    "library_version",
    "status_string",
]
