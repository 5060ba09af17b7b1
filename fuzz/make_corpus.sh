#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/<target>/.
#
#   fuzz/make_corpus.sh
#
# The TGA seeds are written here; the ZQTX seeds are those pictures
# compressed by the codec under several options, plus damaged and
# rearranged variants made from them; the round-trip seeds are hand-made
# parameter blocks. The compressor used is $ZQTX, else build/bin/zqtx, else one
# built from the sources into build-fuzz/tool/. The output is deterministic.
set -eu

FUZZ_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$FUZZ_DIR/.." && pwd)
PYTHON=${PYTHON:-python3}

ZQTX=${ZQTX:-$ROOT/build/bin/zqtx}
if [ ! -x "$ZQTX" ]; then
  ZQTX=$ROOT/build-fuzz/tool/zqtx
  echo "building $ZQTX"
  mkdir -p "$(dirname "$ZQTX")"
  mapfile -t SOURCES < <(find "$ROOT/src" -name '*.cc' | sort)
  "${CXX:-c++}" -std=c++17 -O2 -ffp-contract=off -fno-fast-math -I"$ROOT/src" \
    "${SOURCES[@]}" -o "$ZQTX"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

TGA_DIR=$FUZZ_DIR/corpus/fuzz_tga_load
ZQTX_DIR=$FUZZ_DIR/corpus/fuzz_zqtx_decode
RT_DIR=$FUZZ_DIR/corpus/fuzz_roundtrip
PIC_DIR=$FUZZ_DIR/corpus/fuzz_picture_read
rm -rf "$TGA_DIR" "$ZQTX_DIR" "$RT_DIR" "$PIC_DIR"
mkdir -p "$TGA_DIR" "$ZQTX_DIR" "$RT_DIR" "$PIC_DIR"

# --- PNG, JPEG, PNM and TGA pictures for the picture readers (libpng, libjpeg)
"${CXX:-c++}" -std=c++17 -O1 -I"$ROOT/tests" "$FUZZ_DIR/picture_seeds.cc" -lpng -ljpeg \
  -o "$WORK/picture_seeds"
"$WORK/picture_seeds" "$PIC_DIR"

# --- TGA pictures ------------------------------------------------------------
"$PYTHON" - "$TGA_DIR" <<'EOF'
import os, struct, sys
out = sys.argv[1]

def header(w, h, depth, descriptor=0, image_type=2, cmap_type=0, id_len=0):
    return struct.pack('<BBB5s4sHHBB', id_len, cmap_type, image_type, b'\0' * 5, b'\0' * 4,
                       w, h, depth, descriptor)

def pixels(w, h, depth, alpha=lambda x, y: 255):
    b = bytearray()
    for y in range(h):
        for x in range(w):
            r, g, bl = (x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1), ((x ^ y) * 37) & 255
            b += bytes([bl, g, r])
            if depth == 32:
                b.append(alpha(x, y) & 255)
    return bytes(b)

def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

put('rgb24_8x8.tga', header(8, 8, 24) + pixels(8, 8, 24))
put('rgb24_20x11.tga', header(20, 11, 24) + pixels(20, 11, 24))
put('rgba32_1x1.tga', header(1, 1, 32, 8) + bytes([10, 20, 30, 40]))
put('rgba32_16x16.tga', header(16, 16, 32, 8) + pixels(16, 16, 32, lambda x, y: x * 16 + y))
ident = b'seed!'
put('rgba32_13x7_topdown_id.tga',
    header(13, 7, 32, 0x28, id_len=len(ident)) + ident +
    pixels(13, 7, 32, lambda x, y: 0 if (x + y) % 3 == 0 else 255))
put('rgb24_6x4_topdown.tga', header(6, 4, 24, 0x20) + pixels(6, 4, 24))
put('rgb24_0x5_empty.tga', header(0, 5, 24))
# 17 bytes: the descriptor reads as 255 (top row first); no pixels to read.
put('header17_empty.tga', header(0, 1, 32)[:17])
# Refused or truncated.
put('bad_rle_type10.tga', header(4, 4, 24, image_type=10) + b'\x8f\x10\x20\x30')
put('bad_depth16.tga', header(4, 4, 16) + b'\0' * 32)
put('bad_colour_map.tga', header(2, 2, 24, cmap_type=1) + b'\0' * 12)
put('bad_greyscale.tga', header(2, 2, 8, image_type=3) + b'\0' * 4)
put('truncated_pixels.tga', (header(9, 9, 32) + pixels(9, 9, 32))[:200])
put('truncated_id.tga', header(2, 2, 24, id_len=200) + b'short id')
put('short_header.tga', header(8, 8, 24)[:12])
EOF

# --- ZQTX files --------------------------------------------------------------
encode() {  # output name, input TGA, options...
  local name=$1 tga=$2
  shift 2
  "$ZQTX" -c "$@" "$TGA_DIR/$tga" "$ZQTX_DIR/$name" >/dev/null
}
encode yuva_ds_16x16.zqtx rgba32_16x16.tga
encode yuva_nds_20x11.zqtx rgb24_20x11.tga -nds
encode ya_13x7.zqtx rgba32_13x7_topdown_id.tga -nuv
encode yuv_8x8.zqtx rgb24_8x8.tga -na
encode y_q03_16x16.zqtx rgba32_16x16.tga -nuva -q 0.3
encode yuva_q1_20x11.zqtx rgb24_20x11.tga -nds -q 1
encode yuva_q0_1x1.zqtx rgba32_1x1.tga -q 0
encode yuva_0x5.zqtx rgb24_0x5_empty.tga

"$PYTHON" - "$ZQTX_DIR" <<'EOF'
import os, struct, sys
out = sys.argv[1]

def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

def chunks(data):
    """Splits a file as the codec writes it into (tag, payload) pairs."""
    sizes = {b'enc ': 4, b'clrs': 4, b'flag': 4, b'size': 4, b'qtab': 128, b'qtuv': 128,
             b'cbty': 128, b'cbtc': 128, b'bbty': 64, b'bbtc': 64}
    assert data[:8] == b'ZQTXIMG '
    p, out = 8, []
    while True:
        tag = data[p:p + 4]
        p += 4
        if tag == b'END ':
            return out
        if tag == b'data':
            n = struct.unpack('<I', data[p:p + 4])[0]
            out.append((tag, data[p:p + 4 + n]))
            p += 4 + n
        else:
            out.append((tag, data[p:p + sizes[tag]]))
            p += sizes[tag]

def build(parts, end=b'END END '):
    return b'ZQTXIMG ' + b''.join(t + pl for t, pl in parts) + end

base = open(os.path.join(out, 'yuva_ds_16x16.zqtx'), 'rb').read()
grey = open(os.path.join(out, 'ya_13x7.zqtx'), 'rb').read()
parts = dict(chunks(base))
order = [t for t, _ in chunks(base)]

put('min_no_tags.zqtx', b'ZQTXIMG END ')
put('min_empty_stream.zqtx', b'ZQTXIMG data\0\0\0\0END ')
put('one_end_tag.zqtx', base[:-4])
put('truncated_half.zqtx', base[:len(base) // 2])
put('truncated_in_data.zqtx', base[:-12])
# Tags in reverse order, with an unknown tag and a repeated one.
put('reordered.zqtx', build([(t, parts[t]) for t in reversed(order)] +
                            [(b'xtra', b''), (b'flag', b'\1\0\0\0')]))
# qtuv before qtab: the chroma steps end equal to the luma ones.
put('qtuv_then_qtab.zqtx', build([(t, parts[t]) for t in order if t != b'qtab'] +
                                 [(b'qtab', parts[b'qtab'])]))
# Tables left out: depths 12, bases 0.
put('no_tables.zqtx', build([(t, parts[t]) for t in order
                             if t in (b'enc ', b'clrs', b'flag', b'size', b'data')]))
bad_len = bytearray(grey)
i = bad_len.index(b'data') + 4
bad_len[i:i + 4] = struct.pack('<I', 0x7fffffff)
put('data_length_too_large.zqtx', bytes(bad_len))
put('bad_colorspace.zqtx', base.replace(b'clrsYUVA', b'clrsRGBA', 1))
put('bad_encoding.zqtx', base.replace(b'DCTA', b'DCTB', 1))
put('bad_magic.zqtx', b'RIFF' + base[4:])
put('bad_layout.zqtx', base[:4] + b'IMG_' + base[8:])
deep = bytearray(base)
i = deep.index(b'bbtc') + 4
deep[i + 5] = 17
put('bit_depth_17.zqtx', bytes(deep))
EOF

# --- round-trip parameter blocks ---------------------------------------------
"$PYTHON" - "$RT_DIR" <<'EOF'
import os, random, sys
out = sys.argv[1]
rng = random.Random(20240601)

def put(name, w, h, opts, q, material):
    # opts: bit 0 halve chroma, bit 1 no chroma, bit 2 no alpha, bits 3-4 pixel mode
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([w - 1, h - 1, opts, q]) + bytes(material))

noise = lambda n: [rng.randrange(256) for _ in range(n)]
put('1x1_q1', 1, 1, 0, 255, [200, 100, 50, 17])
put('16x16_ds_raw', 16, 16, 1, 217, noise(256))
put('19x10_nuv_raw', 19, 10, 2, 128, noise(190))
put('8x8_na_raw_q1', 8, 8, 4, 255, noise(64))
put('32x32_nuva_ramp', 32, 32, 2 | 4 | 8, 64, [1, 2, 3, 0] * 8 + noise(16))
put('40x24_blocks_ds', 40, 24, 1 | 16, 230, noise(60))
put('33x17_alpha_edges', 33, 17, 24, 180, noise(300))
put('256x4_ramp_q0', 256, 4, 8, 0, [3, 1, 2, 5])
put('5x200_raw_nds_q1', 5, 200, 0, 255, noise(400))
put('64x64_ramp_nds_q1', 64, 64, 8, 255, [1, 3, 2, 0, 2, 1, 1, 0])
put('50x37_raw_ds_q1', 50, 37, 1, 255, noise(500))
put('96x40_blocks_ds_q1', 96, 40, 1 | 16, 255, noise(240))
EOF

# --- metadata trailers (what follows a file's first END tag) ----------------
META_DIR=$FUZZ_DIR/corpus/fuzz_metadata
rm -rf "$META_DIR"
mkdir -p "$META_DIR"
"$PYTHON" - "$META_DIR" <<'EOF'
import os, struct, sys, zlib
out = sys.argv[1]

def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

def chunk(kind, payload):
    return kind + struct.pack('<I', len(payload)) + payload

def trailer(body, end=b'END '):
    t = b'zqtxmeta' + struct.pack('<I', len(body)) + body
    return end + t + struct.pack('<I', zlib.crc32(t))

icc = bytes(range(128)) * 3
exif = b'II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0'
xmp = b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><tiff:Orientation>6</tiff:Orientation></x:xmpmeta>'
whole = chunk(b'ICC ', icc) + chunk(b'EXIF', exif) + chunk(b'XMP ', xmp)
put('all_three', trailer(whole))
put('one_end_tag', trailer(chunk(b'EXIF', exif), end=b''))
put('unknown_kind', trailer(chunk(b'thmb', b'\xff\xd8\xff') + chunk(b'XMP ', xmp)))
put('empty_body', trailer(b''))
put('no_trailer', b'END ' + b'\xa5' * 64)
bad = bytearray(trailer(whole))
bad[40] ^= 1
put('bad_crc', bytes(bad))
put('cut_short', trailer(whole)[:-9])
put('kind_twice', trailer(chunk(b'ICC ', icc) + chunk(b'ICC ', icc)))
put('chunk_overruns', trailer(chunk(b'XMP ', xmp)[:-5]))
EOF

for d in "$TGA_DIR" "$ZQTX_DIR" "$RT_DIR" "$META_DIR"; do
  echo "$(basename "$d"): $(ls "$d" | wc -l) files, $(du -sb "$d" | cut -f1) bytes"
done
