"""A Pillow plugin for ZQTX files.

    import zqtx.pillow                      # registers the format with Pillow
    from PIL import Image

    img = Image.open("picture.zqtx")        # identified by content, not by name
    img.save("copy.zqtx", quality=85)       # quality from 0 to 100, as for JPEG

Pillow looks for plugins only among its own modules, so the import above is
what registers this one.

The format keeps alpha at 16 levels (0, 17, ... 255): an RGBA or LA image
with 256 levels of transparency reopens with 16, which shows as bands in
soft shadows and feathered edges; opaque and fully transparent pixels are
exact.

Opened files have mode RGBA, RGB when the file has no alpha plane, L when it
has luma alone and LA for luma with alpha; img.info["zqtx"] is the file's
zqtx.Info. The file's metadata fills img.info["icc_profile"], img.info["exif"]
(with b"Exif\\0\\0" in front, as Pillow's JPEG and PNG plugins give it, so that
img.getexif() reads it) and img.info["xmp"], each only when present. Saving
takes these keywords:

    quality            0..100, default 85, as for JPEG
    exact              True: the bytes the zqtx program writes; default False
    downsample_chroma  True: chroma at half size in both directions; False: at
                       full size; default None: halved up to quality 85
    keep_chroma        default True, except for grey images (L, LA, 1, I;16)
    keep_alpha         default True when the image has alpha, else False
    threads            0 (default): automatic; 1: the calling thread only
    tune               "perceptual" (default): smooth areas finer, texture
                       coarser, smaller files at equal SSIM and butteraugli;
                       "psnr": squared error alone, smaller at equal PSNR
    icc_profile        bytes of an ICC profile; default img.info["icc_profile"]
    exif               bytes (with or without b"Exif\\0\\0") or an Image.Exif;
                       default img.info["exif"]
    xmp                bytes or str of an XMP packet; default img.info["xmp"]
                       (or the "XML:com.adobe.xmp" text a PNG gives)

A damaged file raises OSError: Image.open raises UnidentifiedImageError
when the header is damaged, load() an OSError when the stream or a checksum
is (the library's ZqtxError is its __cause__). verify() decodes the whole
file, so it checks the header, both checksums and the stream.

Images of mode 1, L, LA, La, P, PA, RGB, RGBA, RGBa, RGBX, CMYK, YCbCr and
I;16 are saved; P with transparency keeps it as alpha. Other modes raise
OSError: convert them first. image_pixels(img) gives the array that saving
encodes and whether the image is grey, for calling zqtx.encode directly.
upright(img) turns a PNG or JPEG upright and gives its metadata as czqtx
stores it (the orientation set to 1).
"""

import re
import struct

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
        try:
            header = zqtx.info(data)
        except zqtx.ZqtxError as e:
            # Pillow's way for a file it cannot identify: Image.open raises
            # UnidentifiedImageError (an OSError).
            raise SyntaxError(f"damaged ZQTX file: {e}") from e
        self._size = (header.width, header.height)
        _set_mode(self, _mode_for(header))
        self.info["zqtx"] = header
        if header.icc:
            self.info["icc_profile"] = header.icc
        if header.exif:
            self.info["exif"] = b"Exif\x00\x00" + header.exif
        if header.xmp:
            self.info["xmp"] = header.xmp
        self.tile = [(FORMAT, (0, 0) + self.size, 0, None)]

    def verify(self):
        """Checks the whole file, header, checksums and stream: OSError when damaged."""
        self.fp.seek(0)
        try:
            zqtx.decode(self.fp.read())
        except zqtx.ZqtxError as e:
            raise OSError(f"damaged ZQTX file: {e}") from e
        super().verify()


class ZqtxDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        # Pillow's convention: what goes wrong while loading is an OSError.
        try:
            pixels = zqtx.decode(self.fd.read())
        except zqtx.ZqtxError as e:
            raise OSError(f"damaged ZQTX file: {e}") from e
        if pixels.shape[:2] != (self.state.ysize, self.state.xsize):
            raise OSError("the picture's size changed between opening and loading")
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


_XMP_SIGNATURE = b"http://ns.adobe.com/xap/1.0/\x00"
_XMP_ORIENTATION = re.compile(rb"(?:<tiff:Orientation>|tiff:Orientation=[\"'])([0-9]{1,3})")
# Pillow's transposition for each EXIF orientation that needs one.
_TURNS = {2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
          5: Image.TRANSPOSE, 6: Image.ROTATE_270, 7: Image.TRANSVERSE, 8: Image.ROTATE_90}


def _exif_orientation(exif):
    """(value, offset of its two bytes, big-endian) of the orientation in EXIF's
    first IFD; (0, None, False) when it has none; None when the block is not
    TIFF-shaped."""
    if len(exif) < 8 or exif[:2] not in (b"II", b"MM"):
        return None
    order = ">" if exif[:2] == b"MM" else "<"
    if struct.unpack(order + "H", exif[2:4])[0] != 42:
        return None
    ifd = struct.unpack(order + "I", exif[4:8])[0]
    if ifd < 8 or ifd > len(exif) - 2:
        return None
    for i in range(struct.unpack(order + "H", exif[ifd:ifd + 2])[0]):
        e = ifd + 2 + 12 * i
        if e + 12 > len(exif):
            return None
        tag, kind, count = struct.unpack(order + "HHI", exif[e:e + 8])
        if tag == 0x0112 and kind == 3 and count == 1:
            return struct.unpack(order + "H", exif[e + 8:e + 10])[0], e + 8, order == ">"
    return 0, None, False


def source_metadata(im):
    """The ICC profile, EXIF (from its TIFF header on) and XMP of an opened PNG
    or JPEG, as zqtx.Metadata, each bytes or None."""
    icc = im.info.get("icc_profile") or None
    exif = im.info.get("exif") or None
    if exif and exif[:6] == b"Exif\x00\x00":
        exif = exif[6:]
    xmp = im.info.get("xmp") or im.info.get("XML:com.adobe.xmp")
    if xmp is None:
        for marker, data in getattr(im, "applist", []):
            if marker == "APP1" and data.startswith(_XMP_SIGNATURE):
                xmp = data[len(_XMP_SIGNATURE):]
                break
    if isinstance(xmp, str):
        xmp = xmp.encode("utf-8")
    return zqtx.Metadata(bytes(icc) if icc else None, bytes(exif) if exif else None,
                         bytes(xmp) if xmp else None)


def upright(im, keep_orientation=False):
    """An opened PNG or JPEG and its metadata as czqtx stores them.

    Returns (image, zqtx.Metadata, dropped): the image turned as its EXIF
    orientation says (else XMP's tiff:Orientation), with the orientation in
    the EXIF and XMP bytes set to 1, unless keep_orientation; an EXIF block
    that is not TIFF-shaped or whose orientation is out of 1..8 is left out,
    with a phrase in the list dropped.
    """
    meta = source_metadata(im)
    icc, exif, xmp = meta
    dropped = []
    found = None
    if exif is not None:
        found = _exif_orientation(exif)
        if found is None:
            dropped.append("the EXIF block is not TIFF-shaped; it is left out")
            exif = None
        elif found[1] is not None and not 1 <= found[0] <= 8:
            dropped.append(f"the EXIF orientation {found[0]} is out of range (1-8); "
                           "the EXIF block is left out")
            exif, found = None, None
    x = _XMP_ORIENTATION.search(xmp) if xmp else None
    if found and found[1] is not None:
        value = found[0]
    else:
        value = int(x.group(1)) if x and 1 <= int(x.group(1)) <= 8 else 1
    if not keep_orientation and value != 1:
        im = im.transpose(_TURNS[value])
        if found and found[1] is not None:
            at, big = found[1], found[2]
            exif = exif[:at] + (b"\x00\x01" if big else b"\x01\x00") + exif[at + 2:]
        if x:
            xmp = xmp[:x.start(1)] + b"1" + xmp[x.end(1):]
    return im, zqtx.Metadata(icc, exif, xmp), dropped


def _metadata(im, options):
    """The icc, exif and xmp bytes to store: the save's keywords, else what
    the image carries; empty ones are None."""
    icc = options.get("icc_profile", im.info.get("icc_profile"))
    exif = options.get("exif", im.info.get("exif"))
    if isinstance(exif, Image.Exif):
        exif = exif.tobytes()
    xmp = options.get("xmp", im.info.get("xmp", im.info.get("XML:com.adobe.xmp")))
    if isinstance(xmp, str):
        xmp = xmp.encode("utf-8")
    return tuple(bytes(v) if v else None for v in (icc, exif, xmp))


def _save(im, fp, filename):
    options = im.encoderinfo
    quality = options.get("quality", 85)
    if not isinstance(quality, (int, float)) or not 0 <= quality <= 100:
        raise ValueError("quality must be a number from 0 to 100")
    pixels, grey = image_pixels(im)
    has_alpha = pixels.shape[2] == 4
    icc, exif, xmp = _metadata(im, options)
    data = zqtx.encode(
        pixels,
        quality=quality,
        downsample_chroma=options.get("downsample_chroma", None),
        keep_chroma=options.get("keep_chroma", not grey),
        keep_alpha=options.get("keep_alpha", has_alpha),
        exact=options.get("exact", False),
        threads=options.get("threads", 0),
        tune=options.get("tune", "perceptual"),
        icc=icc,
        exif=exif,
        xmp=xmp,
    )
    fp.write(data)


Image.register_open(FORMAT, ZqtxImageFile, _accept)
Image.register_decoder(FORMAT, ZqtxDecoder)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".zqtx")
Image.register_mime(FORMAT, "image/x-zqtx")
