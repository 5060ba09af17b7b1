#!/usr/bin/env bash
# The desktop integrations in the real programs, from an installed tree:
# the gdk-pixbuf loader (through GdkPixbuf, the thumbnailer entry and the
# loader's own entry points under AddressSanitizer, also as a libFuzzer
# target for LOADER_FUZZ_SECONDS, default 30), the GIMP plug-in
# (GIMP's batch mode, no display; its export dialog under Xvfb) and the
# ImageMagick delegates.
#
#   .ci/desktop.sh [BUILD]
#
# BUILD is a configured build folder (default build/, configured here when
# absent); only what the tree installs is built. The tree goes to a scratch
# prefix, with a MIME database and a loaders cache of its own, as a user
# would set them up for their own account. Needs libgdk-pixbuf-2.0-dev,
# gdk-pixbuf's programs, shared-mime-info, libgimp2.0-dev, gimp, xvfb,
# xdotool, imagemagick and Pillow.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-4}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
PREFIX=$SCRATCH/prefix
WORK=$SCRATCH/work
mkdir -p "$WORK"

step() { printf '== %s\n' "$*"; }
die() { printf 'desktop: FAIL: %s\n' "$*" >&2; exit 1; }
start=$(date +%s)

# ---- Build and install ---------------------------------------------------------
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DZQTX_WERROR=ON >/dev/null
fi
step "build what the tree installs, install under a scratch prefix"
cmake --build "$BUILD" --parallel "$JOBS" \
  --target zqtx_shared zqtxcodec zqtx czqtx dzqtx zqtxinfo pixbufloader-zqtx file-zqtx >/dev/null
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

loader=$(find "$PREFIX" -name libpixbufloader-zqtx.so)
[ -n "$loader" ] || die "no libpixbufloader-zqtx.so under the prefix"
sys_moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
sys_prefix=$(pkg-config --variable=prefix gdk-pixbuf-2.0)
[ "$loader" = "$PREFIX${sys_moduledir#"$sys_prefix"}/libpixbufloader-zqtx.so" ] \
  || die "the loader is at $loader, not in gdk-pixbuf's module folder under the prefix"
for f in share/mime/packages/zqtx.xml share/thumbnailers/zqtx.thumbnailer bin/czqtx bin/dzqtx; do
  [ -e "$PREFIX/$f" ] || die "$f is not installed"
done
export PATH="$PREFIX/bin:$PATH"

# ---- A user's own MIME database and loaders cache -------------------------------
step "MIME database from the installed entry, loaders cache with the installed loader"
export XDG_DATA_HOME=$SCRATCH/data XDG_CONFIG_HOME=$SCRATCH/config XDG_CACHE_HOME=$SCRATCH/cache
export XDG_DATA_DIRS=/usr/local/share:/usr/share
mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
cp "$PREFIX/share/mime/packages/zqtx.xml" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime"
query_loaders=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
export GDK_PIXBUF_MODULE_FILE=$SCRATCH/loaders.cache
"$query_loaders" "$sys_moduledir"/*.so "$loader" > "$GDK_PIXBUF_MODULE_FILE"
grep -q '"image/x-zqtx"' "$GDK_PIXBUF_MODULE_FILE" || die "the loader is not in the cache"

# The checks, built against the installed tree through pkg-config.
export PKG_CONFIG_PATH=$(dirname "$(find "$PREFIX" -name zqtx.pc)")
libdir=$(pkg-config --variable=libdir zqtx)
cc -std=c99 -O1 -Wall -Wextra -Werror -o "$WORK/pixbuf_check" "$ROOT/tests/integrations/pixbuf_check.c" \
  $(pkg-config --cflags --libs zqtx gdk-pixbuf-2.0) -Wl,-rpath,"$libdir"

# ---- The pictures --------------------------------------------------------------
# The reference pictures when they are there, the samples always; with alpha,
# without, grey, halved and full chroma, and the bytes of zqtx -c.
step "pictures"
pics=$WORK/pics
mkdir -p "$pics"
SHARED=${ZQTX_SHARED_IMAGES:-$ROOT/../shared/images}
sources=("$ROOT"/samples/*.tga)
if [ -d "$SHARED" ]; then
  sources+=("$SHARED"/*.{png,jpg,tga})
fi
for src in "${sources[@]}"; do
  base=$(basename "${src%.*}")_$(echo "${src##*.}")
  czqtx --quiet "$src" -o "$pics/$base.zqtx"
done
sample=$ROOT/samples/rose_crop.tga
# A picture with alpha from transparent to opaque, in a PAM file.
/usr/bin/python3 - "$WORK/alpha.pam" <<'EOF'
import sys
w, h = 301, 203
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x * 7) % 256, (y * 5) % 256, (x * y) % 256, (x * 255) // (w - 1)))
with open(sys.argv[1], 'wb') as f:
    f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h))
    f.write(rows)
EOF
czqtx --quiet "$WORK/alpha.pam" -o "$pics/gradient_alpha.zqtx"
# A large picture, whether the reference pictures are there or not.
/usr/bin/python3 - "$WORK/large.pam" <<'EOF'
import sys
import numpy as np
h, w = 1536, 2304
y, x = np.mgrid[0:h, 0:w]
rgb = np.stack([(x * 255 // w), (y * 255 // h), ((x // 64 + y // 64) % 2) * 200 + 20], axis=-1)
with open(sys.argv[1], 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    f.write(rgb.astype(np.uint8).tobytes())
EOF
czqtx --quiet "$WORK/large.pam" -o "$pics/large_generated.zqtx"
czqtx --quiet --grey "$WORK/alpha.pam" -o "$pics/gradient_grey_alpha.zqtx"
czqtx --quiet --no-alpha -q 40 "$sample" -o "$pics/sample_opaque.zqtx"
czqtx --quiet --grey "$sample" -o "$pics/sample_grey.zqtx"
czqtx --quiet --grey --no-alpha "$sample" -o "$pics/sample_grey_opaque.zqtx"
czqtx --quiet --no-subsample -q 95 "$sample" -o "$pics/sample_full_chroma.zqtx"
zqtx -c "$sample" "$pics/sample_exact.zqtx" >/dev/null
# The type is found from the bytes alone too.
cp "$pics/sample_opaque.zqtx" "$pics/sample_opaque_no_extension"
ls "$pics" | wc -l | xargs printf '%s pictures\n'

# ---- GdkPixbuf -----------------------------------------------------------------
step "every picture through GdkPixbuf: the library's pixels, whole and in pieces"
"$WORK/pixbuf_check" compare --early "$pics"/*

# The 16-megapixel reference picture, else the generated 3.5-megapixel one.
largest=$pics/licorice_tga.zqtx
[ -f "$largest" ] || largest=$pics/large_generated.zqtx
step "sizes asked for: $(basename "$largest") and the sample"
"$WORK/pixbuf_check" at-size "$largest" 256 256
"$WORK/pixbuf_check" at-size "$pics/sample_opaque.zqtx" 40 300

step "the thumbnailer entry at 128 pixels: $(basename "$largest")"
# The command of the installed entry, its fields filled as a file manager does.
exec_line=$(sed -n 's/^Exec=//p' "$PREFIX/share/thumbnailers/zqtx.thumbnailer")
grep -qx 'MimeType=image/x-zqtx;' "$PREFIX/share/thumbnailers/zqtx.thumbnailer" \
  || die "the thumbnailer entry is not for image/x-zqtx"
thumb=$WORK/thumb.png
cmd=${exec_line//%s/128}
cmd=${cmd//%u/file://$largest}
cmd=${cmd//%o/$thumb}
eval "$cmd"
/usr/bin/python3 - "$thumb" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
w, h = struct.unpack('>II', data[16:24])
assert max(w, h) == 128, f'{w} x {h}, not 128 pixels on the long side'
print(f'thumbnail: PNG {w} x {h}')
EOF

step "saving through GdkPixbuf: the quality option is czqtx's quality"
# An opaque photograph and a picture with alpha (as PNG, through dzqtx).
png=$SHARED/keong.png
[ -f "$png" ] || { dzqtx --quiet "$pics/sample_opaque.zqtx" -o "$WORK/opaque.png"; png=$WORK/opaque.png; }
dzqtx --quiet "$pics/gradient_alpha.zqtx" -o "$WORK/gradient_alpha.png"
for in in "$png" "$WORK/gradient_alpha.png"; do
  name=$(basename "${in%.png}")
  for q in 0 30 70 100; do
    "$WORK/pixbuf_check" save "$in" "$WORK/saved_$q.zqtx" "$q"
    czqtx --quiet -q "$q" "$in" -o "$WORK/czqtx_$q.zqtx"
    cmp "$WORK/saved_$q.zqtx" "$WORK/czqtx_$q.zqtx" \
      || die "$name at quality $q saved through GdkPixbuf differs from czqtx -q $q"
    printf '%s, quality %3s: %8d bytes, the bytes of czqtx -q %s\n' "$name" "$q" \
      "$(stat -c %s "$WORK/saved_$q.zqtx")" "$q"
  done
  [ "$(stat -c %s "$WORK/saved_0.zqtx")" -lt "$(stat -c %s "$WORK/saved_100.zqtx")" ] \
    || die "quality 0 is not smaller than quality 100"
  "$WORK/pixbuf_check" compare "$WORK/saved_70.zqtx"
done
step "a colour profile saved through GdkPixbuf comes back as the icc-profile option"
# An sRGB profile made by Little CMS (through Pillow).
/usr/bin/python3 -c 'import sys; from PIL import ImageCms
open(sys.argv[1], "wb").write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())' \
  "$WORK/srgb.icc"
"$WORK/pixbuf_check" save "$WORK/gradient_alpha.png" "$pics/gradient_alpha_icc.zqtx" 60 "$WORK/srgb.icc"
"$WORK/pixbuf_check" icc "$pics/gradient_alpha_icc.zqtx" "$WORK/srgb.icc"
"$WORK/pixbuf_check" compare "$pics/gradient_alpha_icc.zqtx"
for q in 101 -1 high 7.5 ''; do
  "$WORK/pixbuf_check" save-refused "$png" "$q"
done

# ---- Damaged files ---------------------------------------------------------------
step "damaged files: an error from GdkPixbuf, the thumbnailer and the loader, no crash"
damaged=$WORK/damaged
mkdir -p "$damaged"
good=$pics/sample_exact.zqtx
size=$(stat -c %s "$good")
head -c $((size / 2)) "$good" > "$damaged/truncated.zqtx"
head -c 100 "$good" > "$damaged/header_only.zqtx"
printf 'ZQTXIMG ' > "$damaged/magic_only.zqtx"
# A byte of the coded stream changed: the stream's check fails.
cp "$good" "$damaged/flipped.zqtx"
printf '\xff' | dd of="$damaged/flipped.zqtx" bs=1 seek=$((size - 40)) conv=notrunc status=none
cp "$ROOT"/fuzz/corpus/fuzz_zqtx_decode/bad_*.zqtx "$damaged/"
for f in "$damaged"/*; do
  "$WORK/pixbuf_check" fail "$f"
  status=0
  gdk-pixbuf-thumbnailer -s 128 "$f" "$WORK/bad_thumb.png" 2>"$WORK/thumb.err" || status=$?
  [ "$status" -eq 1 ] && [ ! -e "$WORK/bad_thumb.png" ] \
    || die "the thumbnailer ended with status $status on $(basename "$f")"
done

step "a file of 124 bytes that decodes to 900 megapixels is refused, within 1 GB of address space"
/usr/bin/python3 -c 'import struct, sys
open(sys.argv[1], "wb").write(b"ZQTXIMG enc DCTAclrsY   flag" + struct.pack("<I", 0) + b"size"
    + struct.pack("<HH", 30000, 30000) + b"bbty" + bytes(64) + b"data" + struct.pack("<I", 0)
    + b"END END ")' "$WORK/bomb.zqtx"
# Refused for its size, not for the memory running out.
( ulimit -v 1048576; "$WORK/pixbuf_check" fail "$WORK/bomb.zqtx" ) > "$WORK/bomb.out" \
  || die "the loader took the flat 900-megapixel picture"
cat "$WORK/bomb.out"
grep -q 'too large' "$WORK/bomb.out" || die "the flat 900-megapixel picture was not refused for its size"
( ulimit -v 1048576; status=0; gdk-pixbuf-thumbnailer -s 128 "$WORK/bomb.zqtx" "$WORK/bomb.png" 2>/dev/null || status=$?
  [ "$status" -eq 1 ] ) || die "the thumbnailer did not refuse the flat 900-megapixel picture"

step "the loader's entry points under AddressSanitizer: the decode fuzzer's corpus and the damaged files"
cc -std=c99 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined \
  -fno-omit-frame-pointer -Wall -Wextra -Werror -o "$WORK/loader_fuzz" \
  "$ROOT/tests/integrations/loader_fuzz.c" "$ROOT/integrations/gdk-pixbuf/io-zqtx.c" \
  $(pkg-config --cflags --libs zqtx gdk-pixbuf-2.0) -Wl,-rpath,"$libdir"
ASAN_OPTIONS=detect_leaks=1 "$WORK/loader_fuzz" "$ROOT"/fuzz/corpus/fuzz_zqtx_decode/* \
  "$damaged"/* "$pics"/sample_*.zqtx "$WORK/bomb.zqtx"

step "the loader's entry points as a libFuzzer target, ${LOADER_FUZZ_SECONDS:=30} s from the same seeds"
# The first byte of an input chooses the size of the pieces.
# Pictures up to 16 megapixels, so that every input runs in a moment.
clang -std=c99 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DZQTX_LIBFUZZER '-DZQTX_LOADER_MAX_PIXELS=((uint64_t)1 << 24)' -Wall -Wextra -Werror \
  -o "$WORK/loader_libfuzzer" \
  "$ROOT/tests/integrations/loader_fuzz.c" "$ROOT/integrations/gdk-pixbuf/io-zqtx.c" \
  $(pkg-config --cflags --libs zqtx gdk-pixbuf-2.0) -Wl,-rpath,"$libdir"
mkdir -p "$WORK/fuzz_corpus" "$WORK/fuzz_artifacts"
i=0
for f in "$ROOT"/fuzz/corpus/fuzz_zqtx_decode/* "$damaged"/* "$pics"/sample_*.zqtx; do
  { printf "\\$(printf '%03o' $((i * 7 % 256)))"; cat "$f"; } > "$WORK/fuzz_corpus/seed_$i"
  i=$((i + 1))
done
"$WORK/loader_libfuzzer" -max_total_time="$LOADER_FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -dict="$ROOT/fuzz/zqtx.dict" -artifact_prefix="$WORK/fuzz_artifacts/" -print_final_stats=1 \
  "$WORK/fuzz_corpus" > "$WORK/libfuzzer.log" 2>&1 \
  || { tail -n 40 "$WORK/libfuzzer.log"
       for f in "$WORK"/fuzz_artifacts/*; do echo "$(basename "$f"), base64:"; base64 "$f" | head -c 20000; done
       die "the loader's libFuzzer target found a fault"; }
grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$WORK/libfuzzer.log" | tr '\n' ' '; echo

# ---- GIMP ----------------------------------------------------------------------------
step "GIMP, headless: open through the plug-in, export again with the procedure's arguments"
plugin=$PREFIX/lib/gimp/2.0/plug-ins/file-zqtx/file-zqtx
[ -x "$plugin" ] || die "the GIMP plug-in is not installed at lib/gimp/2.0/plug-ins/file-zqtx/"
# The plug-in folder of the installed tree in a gimprc, for a fresh account.
printf '(plug-in-path "${gimp_dir}/plug-ins:${gimp_plug_in_dir}/plug-ins:%s")\n' \
  "$PREFIX/lib/gimp/2.0/plug-ins" > "$WORK/gimprc"
g=$WORK/gimp
mkdir -p "$g"
# What each export must be: czqtx's bytes for the decoded pixels and the same
# settings (the colour profile, which czqtx does not carry, comes after them).
dzqtx --quiet "$pics/gradient_alpha_icc.zqtx" -o "$g/icc_decoded.png"
keong=$pics/keong_png.zqtx
[ -f "$keong" ] || keong=$pics/rose_crop_tga.zqtx
dzqtx --quiet "$keong" -o "$g/keong_decoded.png"
dzqtx --quiet "$pics/gradient_alpha.zqtx" -o "$g/alpha_decoded.png"
czqtx --quiet -q 70 "$g/icc_decoded.png" -o "$g/want_icc.zqtx"
# A photograph with EXIF (an image description) and XMP (a source) in its
# PNG, which czqtx keeps.
/usr/bin/python3 -c 'import sys; from PIL import Image, PngImagePlugin
exif = Image.Exif(); exif[0x010E] = "zqtx desktop check"
xmp = ("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\""
       " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:source=\"zqtx desktop xmp check\"/>"
       "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
info = PngImagePlugin.PngInfo(); info.add_itxt("XML:com.adobe.xmp", xmp)
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], exif=exif.tobytes(), pnginfo=info)' \
  "$g/keong_decoded.png" "$g/exif.png"
czqtx --quiet "$g/exif.png" -o "$g/exif_in.zqtx"
"$WORK/pixbuf_check" meta-has "$g/exif_in.zqtx" exif "zqtx desktop check"
"$WORK/pixbuf_check" meta-has "$g/exif_in.zqtx" xmp "zqtx desktop xmp check"
czqtx --quiet -q 70 --exact --no-subsample "$g/keong_decoded.png" -o "$g/want_exact.zqtx"
czqtx --quiet -q 30 --no-alpha --subsample "$g/alpha_decoded.png" -o "$g/want_no_alpha.zqtx"

export_cmd() { # FILE OUT QUALITY CHROMA KEEP-ALPHA EXACT
  printf '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))
                 (drawable (car (gimp-image-get-active-drawable image))))
            (file-zqtx-save RUN-NONINTERACTIVE image drawable "%s" "%s" %s %s %s %s)
            (gimp-image-delete image))' "$1" "$1" "$2" "$2" "$3" "$4" "$5" "$6"
}
batch=(
  -b "$(export_cmd "$pics/gradient_alpha_icc.zqtx" "$g/icc.zqtx" 70 0 1 0)"
  -b "$(export_cmd "$keong" "$g/exact.zqtx" 70 2 1 1)"
  -b "$(export_cmd "$pics/gradient_alpha.zqtx" "$g/no_alpha.zqtx" 30 1 0 0)"
  -b "$(export_cmd "$g/exif_in.zqtx" "$g/exif_out.zqtx" 80 0 1 0)"
  # Two layers: the active one is what a script exports; gimp-file-save
  # finds the plug-in by the extension and passes no options.
  -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$keong\" \"$keong\")))
             (layer (car (gimp-layer-new image 100 60 RGBA-IMAGE \"top\" 100 LAYER-MODE-NORMAL))))
        (gimp-image-insert-layer image layer 0 0)
        (gimp-drawable-fill layer FILL-WHITE)
        (gimp-layer-set-offsets layer 10 20)
        (gimp-image-set-active-layer image layer)
        (file-zqtx-save RUN-NONINTERACTIVE image layer \"$g/layer.zqtx\" \"$g/layer.zqtx\" 50 0 1 0)
        (gimp-file-save RUN-NONINTERACTIVE image layer \"$g/generic.zqtx\" \"$g/generic.zqtx\")
        (gimp-image-delete image))"
  -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$keong\" \"$keong\"))))
        (gimp-image-convert-grayscale image)
        (file-zqtx-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))
                        \"$g/grey.zqtx\" \"$g/grey.zqtx\" 60 0 1 0)
        (gimp-image-delete image))"
  -b "$(export_cmd "$pics/gradient_alpha.zqtx" "$g/refused.zqtx" 170 0 1 0)"
)
for f in "$damaged"/*; do
  batch+=(-b "(gimp-file-load RUN-NONINTERACTIVE \"$f\" \"$f\")")
done
batch+=(-b '(gimp-quit 0)')
# Every progress update the plug-in makes, written down on the way to GIMP.
cc -std=c99 -Wall -Wextra -Werror -shared -fPIC -o "$WORK/progress_log.so" \
  "$ROOT/tests/integrations/progress_log.c" -ldl
gimp_start=$(date +%s)
HOME=$g/home XDG_CONFIG_HOME=$g/config LD_PRELOAD=$WORK/progress_log.so ZQTX_PROGRESS_LOG=$g/progress \
  gimp -i -d -f --gimprc "$WORK/gimprc" "${batch[@]}" \
  > "$g/log" 2>&1 || { cat "$g/log"; die "GIMP ended with status $?"; }
printf 'GIMP ran the batch in %d s\n' $(( $(date +%s) - gimp_start ))
# The library's progress callback moves GIMP's bar: many fractions between
# the plug-in's own steps (0, 0.2, 0.8, 0.9, 1), none outside 0..1.
read -r n_steps n_outside < <(awk '$1 > 0 && $1 < 1 && $1 != 0.2 && $1 != 0.8 && $1 != 0.9 { s[$1] = 1 }
  $1 < 0 || $1 > 1 { out++ } END { printf "%d %d\n", length(s), out }' "$g/progress")
[ "$n_steps" -ge 20 ] && [ "$n_outside" -eq 0 ] \
  || die "GIMP's progress got $n_steps fractions from the library ($n_outside outside 0..1)"
echo "GIMP's progress bar: $(wc -l < "$g/progress") updates, $n_steps fractions from the library's callback"
ok=$(grep -c 'batch command executed successfully' "$g/log" || true)
[ "$ok" -eq 6 ] || { cat "$g/log"; die "$ok of GIMP's 6 export commands succeeded"; }

size=$(stat -c %s "$g/want_icc.zqtx")
cmp -n "$size" "$g/icc.zqtx" "$g/want_icc.zqtx" \
  || die "GIMP's export at quality 70 is not czqtx -q 70 of the same pixels"
"$WORK/pixbuf_check" icc "$g/icc.zqtx" "$WORK/srgb.icc"
echo "RGBA with a profile, quality 70: czqtx's bytes, the profile kept both ways"
# GIMP adds its EXIF (software, size) after the picture, as for its other formats.
size=$(stat -c %s "$g/want_exact.zqtx")
cmp -n "$size" "$g/exact.zqtx" "$g/want_exact.zqtx" \
  || die "GIMP's exact export with full chroma is not czqtx --exact --no-subsample -q 70"
echo "exact, full chroma, quality 70: czqtx's bytes"
size=$(stat -c %s "$g/want_no_alpha.zqtx")
cmp -n "$size" "$g/no_alpha.zqtx" "$g/want_no_alpha.zqtx" \
  || die "GIMP's export without alpha, halved chroma, quality 30 is not czqtx's"
echo "no alpha, halved chroma, quality 30: czqtx's bytes"
"$WORK/pixbuf_check" meta-has "$g/exif_out.zqtx" exif "zqtx desktop check"
"$WORK/pixbuf_check" meta-has "$g/exif_out.zqtx" xmp "zqtx desktop xmp check"
echo "EXIF and XMP read from a file and written again"
zqtxinfo "$g/layer.zqtx" | grep -q 'Picture: *100 x 60 pixels' || die "the active layer was not what was exported"
cmp "$g/generic.zqtx" "$g/layer.zqtx" || die "gimp-file-save did not export with the last export's settings"
echo "the active layer of two exported (100 x 60); gimp-file-save then with the same settings"
zqtxinfo "$g/grey.zqtx" | grep -q 'Colour space: *Y ' || die "a grey image was not coded luma only"
echo "a grey image: luma only"
[ ! -e "$g/refused.zqtx" ] && grep -q 'ZQTX export: quality 170' "$g/log" \
  || die "quality 170 was not refused"
n_errors=$(grep -c 'Procedure execution of gimp-file-load failed' "$g/log" || true)
[ "$n_errors" -eq "$(ls "$damaged" | wc -l)" ] || { cat "$g/log"; die "$n_errors errors for $(ls "$damaged" | wc -l) damaged files"; }
grep 'Procedure execution of gimp-file-load failed' "$g/log" | sed 's/^Error: //' | sort -u | head -n 4

step "GIMP's export dialog under Xvfb: it opens with the defaults, and Export writes czqtx's bytes"
cat > "$g/dialog.sh" <<INNER
set -u
gimp -d -f --gimprc "$WORK/gimprc" \
  -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$keong\" \"$keong\"))))
        (file-zqtx-save RUN-INTERACTIVE image (car (gimp-image-get-active-drawable image))
                        \"$g/dialog.zqtx\" \"$g/dialog.zqtx\" 0 0 0 0))" \
  -b '(gimp-quit 0)' > "$g/dialog.log" 2>&1 &
gimp_pid=\$!
for i in \$(seq 1 60); do
  id=\$(xdotool search --name 'Export Image as ZQTX' 2>/dev/null | head -n 1)
  [ -n "\$id" ] && break
  sleep 1
done
[ -n "\$id" ] || { echo "no export dialog"; kill \$gimp_pid; exit 1; }
sleep 1
import -window root "$g/dialog.png"
xdotool key --window "\$id" Return
wait \$gimp_pid
INNER
HOME=$g/home XDG_CONFIG_HOME=$g/config timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session bash "$g/dialog.sh" > "$g/dialog.out" 2>&1 || { cat "$g/dialog.out" "$g/dialog.log"; die "GIMP's export dialog run failed"; }
dzqtx --quiet "$keong" -o "$g/dialog_in.png"
czqtx --quiet -q 85 "$g/dialog_in.png" -o "$g/dialog_want.zqtx"
size=$(stat -c %s "$g/dialog_want.zqtx")
[ -f "$g/dialog.zqtx" ] && cmp -n "$size" "$g/dialog.zqtx" "$g/dialog_want.zqtx" \
  || die "the dialog's export is not czqtx -q 85 (the dialog's default)"
echo "the dialog came up, Export wrote the bytes of czqtx -q 85"

# ---- ImageMagick -------------------------------------------------------------------
step "ImageMagick through the installed delegates: both ways, the quality passed on, identify"
[ -f "$PREFIX/share/zqtx/delegates.xml" ] || die "share/zqtx/delegates.xml is not installed"
im=$WORK/im
mkdir -p "$im"
export MAGICK_CONFIGURE_PATH=$PREFIX/share/zqtx
same_pixels() { # A B: the same RGBA pixels (Pillow reads both)
  /usr/bin/python3 -c 'import sys; from PIL import Image
a, b = (Image.open(p).convert("RGBA") for p in sys.argv[1:3])
sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)' "$1" "$2"
}
for f in "$pics/gradient_alpha.zqtx" "$keong"; do
  name=$(basename "${f%.zqtx}")
  /usr/bin/convert "$f" "$im/$name.png"
  dzqtx --quiet "$f" -o "$im/${name}_dzqtx.png"
  same_pixels "$im/$name.png" "$im/${name}_dzqtx.png" \
    || die "convert $name.zqtx $name.png: not the pixels dzqtx decodes"
  read -r w h < <(zqtxinfo "$f" | sed -n 's/.*Picture: *\([0-9]*\) x \([0-9]*\) pixels.*/\1 \2/p')
  /usr/bin/identify "$f" | grep -q " ${w}x${h} " || die "identify $name.zqtx does not say ${w}x${h}"
  for q in 15 85; do
    /usr/bin/convert "$im/${name}_dzqtx.png" -quality "$q" "$im/${name}_$q.zqtx"
    czqtx --quiet -q "$q" "$im/${name}_dzqtx.png" -o "$im/${name}_czqtx_$q.zqtx"
    cmp "$im/${name}_$q.zqtx" "$im/${name}_czqtx_$q.zqtx" \
      || die "convert -quality $q to $name.zqtx is not czqtx -q $q"
  done
  printf '%s: read with the pixels of dzqtx; identify: %s; written at -quality 15 and 85 as czqtx -q writes\n' \
    "$name" "$(/usr/bin/identify "$f" | cut -d' ' -f3)"
done
for f in "$damaged"/*; do
  for cmd in "/usr/bin/convert $f $im/bad.png" "/usr/bin/identify $f"; do
    status=0
    $cmd > "$im/out" 2>&1 || status=$?
    [ "$status" -ge 1 ] && [ "$status" -lt 128 ] && [ ! -e "$im/bad.png" ] \
      || die "$cmd ended with status $status"
  done
done
echo "every damaged file: convert and identify fail with an error, no crash"
grep -m1 . "$im/out" || true

printf 'desktop: all checks passed in %d s\n' $(( $(date +%s) - start ))
