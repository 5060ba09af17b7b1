"""A Pillow plugin for ZQTX files.

    import zqtx.pillow                      # registers the format with Pillow
    from PIL import Image

    img = Image.open("picture.zqtx")        # identified by content, not by name
    img.save("copy.zqtx", quality=85)       # quality from 0 to 100, as for JPEG

Pillow looks for plugins only among its own modules, so the import above is
what registers this one.

Opened files have mode RGBA, RGB when the file has no alpha plane, L when it
has luma alone and LA for luma with alpha; img.info["zqtx"] is the file's
zqtx.Info. Saving takes these keywords:

    quality            0..100, default 85, as for JPEG
    exact              True: the bytes the zqtx program writes; default False
    downsample_chroma  True: chroma at half size in both directions; False: at
                       full size; default None: halved up to quality 85
    keep_chroma        default True, except for grey images (L, LA, 1, I;16)
    keep_alpha         default True when the image has alpha, else False
    threads            0 (default): automatic; 1: the calling thread only

Images of mode 1, L, LA, La, P, PA, RGB, RGBA, RGBa, RGBX, CMYK, YCbCr and
I;16 are saved; P with transparency keeps it as alpha. Other modes raise
OSError: convert them first. image_pixels(img) gives the array that saving
encodes and whether the image is grey, for calling zqtx.encode directly.
"""

import numpy as np
from PIL import Image, ImageFile

import zqtx

FORMAT = "ZQTX"
MAGIC = b"ZQTX"

_GREY_MODES = ("1", "L", "LA", "La", "I;16", "I;16L", "I;16B", "I;16N")
_TO_RGBA_MODES = ("LA", "La", "PA", "RGBa")


def _accept(prefix):
    return prefix[:4] == MAGIC


def _mode_for(info):
    if info.has_chroma:
        return "RGBA" if info.has_alpha else "RGB"
    return "LA" if info.has_alpha else "L"


def _set_mode(image, mode):
    # Newer Pillow keeps the mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class ZqtxImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "ZQTX lossy image"

    def _open(self):
        data = self.fp.read()
        if not _accept(data):
            raise SyntaxError("not a ZQTX file")
        header = zqtx.info(data)
        self._size = (header.width, header.height)
        _set_mode(self, _mode_for(header))
        self.info["zqtx"] = header
        self.tile = [(FORMAT, (0, 0) + self.size, 0, None)]


class ZqtxDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        pixels = zqtx.decode(self.fd.read())
        if pixels.shape[:2] != (self.state.ysize, self.state.xsize):
            raise ValueError("the picture's size changed between opening and loading")
        if self.mode == "RGBA":
            self.set_as_raw(pixels.tobytes(), "RGBA")
        elif self.mode == "RGB":
            self.set_as_raw(pixels.tobytes(), "RGBX")
        elif self.mode == "LA":
            self.set_as_raw(pixels[:, :, (0, 3)].tobytes(), "LA")
        else:
            self.set_as_raw(pixels[:, :, 0].tobytes(), "L")
        return -1, 0


def image_pixels(im):
    """The pixels of a Pillow image as zqtx.encode takes them, and whether it is grey.

    Returns a uint8 array of shape (height, width, 4) for images with alpha,
    (height, width, 3) for the others, and True for grey modes (1, L, LA, La,
    I;16), which need no chroma planes. Raises OSError for modes without a
    lossless way to 8-bit RGB or RGBA (I, F, LAB, HSV, ...).
    """
    grey = im.mode in _GREY_MODES
    if im.mode.startswith("I;16"):
        # 16-bit grey: keep the high byte of each sample.
        high = (np.asarray(im, dtype=np.uint16) >> 8).astype(np.uint8)
        return np.repeat(high[:, :, None], 3, axis=2), grey
    if im.mode in ("1", "L"):
        return np.repeat(np.asarray(im.convert("L"))[:, :, None], 3, axis=2), grey
    if im.mode == "P":
        im = im.convert("RGBA" if "transparency" in im.info else "RGB")
    elif im.mode in _TO_RGBA_MODES:
        im = im.convert("RGBA")
    elif im.mode in ("RGBX", "CMYK", "YCbCr"):
        im = im.convert("RGB")
    elif im.mode not in ("RGB", "RGBA"):
        raise OSError(f"cannot write mode {im.mode} as ZQTX")
    return np.asarray(im), grey


def _save(im, fp, filename):
    options = im.encoderinfo
    quality = options.get("quality", 85)
    if not isinstance(quality, (int, float)) or not 0 <= quality <= 100:
        raise ValueError("quality must be a number from 0 to 100")
    pixels, grey = image_pixels(im)
    has_alpha = pixels.shape[2] == 4
    data = zqtx.encode(
        pixels,
        quality=quality,
        downsample_chroma=options.get("downsample_chroma", None),
        keep_chroma=options.get("keep_chroma", not grey),
        keep_alpha=options.get("keep_alpha", has_alpha),
        exact=options.get("exact", False),
        threads=options.get("threads", 0),
    )
    fp.write(data)


Image.register_open(FORMAT, ZqtxImageFile, _accept)
Image.register_decoder(FORMAT, ZqtxDecoder)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".zqtx")
Image.register_mime(FORMAT, "image/x-zqtx")
