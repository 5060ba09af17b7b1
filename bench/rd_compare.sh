#!/usr/bin/env bash
# Rate-distortion comparison: bits per pixel against PSNR (and SSIM) for
# zqtx's reference encoder (`zqtx -c`, exact), its own encoder, libjpeg-turbo
# and libwebp, over a corpus of photos, artwork, screenshots with text and
# pictures with alpha that bench/rd_tool.cc draws from the reference pictures.
#
#   bench/rd_compare.sh [-j JOBS] [-o OUTDIR] [IMAGES_DIR]
#
# Writes OUTDIR/curves/*.txt (one line per quality, columns of rd_tool.cc),
# OUTDIR/table.md (per picture: Bjontegaard rate differences at equal RGB
# PSNR, and at quality 0.85 the PSNR of the whole picture and of its edges
# and the mean error of each channel, reference and own encoder, with the
# own encoder's worst edge over all qualities), and
# OUTDIR/rd_PICTURE.png for every picture (gnuplot). Needs cmake, g++,
# cjpeg/djpeg (libjpeg-turbo-progs), cwebp/dwebp (webp) and gnuplot.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=4
OUT=$REPO/build-rd/results
while getopts ":j:o:h" opt; do
  case $opt in
    j) JOBS=$OPTARG ;;
    o) OUT=$OPTARG ;;
    h) sed -n 2,15p "$0"; exit 0 ;;
    *) echo "rd_compare.sh: bad option" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
IMAGES=${1:-$REPO/../shared/images}

for t in cjpeg djpeg cwebp dwebp gnuplot; do
  command -v $t > /dev/null || { echo "rd_compare.sh: $t missing (apt-get install libjpeg-turbo-progs webp gnuplot-nox)" >&2; exit 1; }
done

cmake -S "$REPO" -B "$REPO/build-rd" -DCMAKE_BUILD_TYPE=Release -DZQTX_BUILD_TESTS=OFF > /dev/null
cmake --build "$REPO/build-rd" --parallel "$JOBS" --target zqtx_rd > /dev/null
RD=$REPO/build-rd/zqtx_rd

mkdir -p "$OUT/corpus" "$OUT/curves"
"$RD" corpus "$OUT/corpus" "$IMAGES"

ZQ="0.2 0.35 0.5 0.6 0.7 0.78 0.85 0.9 0.95 0.98"
JQ="10 20 30 40 50 60 70 80 85 90 95 98"

one() {
  local tga=$1 name tmp
  name=$(basename "$tga" .tga)
  tmp=$(mktemp -d)
  "$RD" curve exact "$tga" $ZQ > "$OUT/curves/$name.exact.txt"
  "$RD" curve own "$tga" $ZQ > "$OUT/curves/$name.own.txt"
  "$RD" curve own "$tga" -ds $ZQ > "$OUT/curves/$name.own_ds.txt"
  "$RD" curve own "$tga" -nds $ZQ > "$OUT/curves/$name.own_nds.txt"
  # cjpeg reads PPM; cwebp reads PAM to keep alpha. Their results are compared in RGB.
  python3 - "$tga" "$tmp/in.ppm" "$tmp/in.pam" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
w = d[12] | d[13] << 8; h = d[14] | d[15] << 8; bpp = d[16]; top = d[17] & 0x20
off = 18 + d[0]; n = bpp // 8
rows = [d[off + y * w * n: off + (y + 1) * w * n] for y in range(h)]
if not top: rows.reverse()
rgb = bytearray(); rgba = bytearray()
for r in rows:
    for x in range(w):
        b, g, rr = r[x * n], r[x * n + 1], r[x * n + 2]
        a = r[x * n + 3] if n == 4 else 255
        rgb += bytes((rr, g, b)); rgba += bytes((rr, g, b, a))
open(sys.argv[2], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + rgb)
open(sys.argv[3], 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h) + rgba)
PY
  : > "$OUT/curves/$name.jpeg.txt"
  : > "$OUT/curves/$name.webp.txt"
  for q in $JQ; do
    cjpeg -quality "$q" -outfile "$tmp/o.jpg" "$tmp/in.ppm"
    djpeg -ppm -outfile "$tmp/o.ppm" "$tmp/o.jpg"
    "$RD" metrics "$tga" "$tmp/o.ppm" "$(stat -c %s "$tmp/o.jpg")" | sed "s/^0.0000/$q/" >> "$OUT/curves/$name.jpeg.txt"
    cwebp -quiet -q "$q" -o "$tmp/o.webp" "$tmp/in.pam"
    dwebp -quiet -pam -o "$tmp/o.pam" "$tmp/o.webp"
    "$RD" metrics "$tga" "$tmp/o.pam" "$(stat -c %s "$tmp/o.webp")" | sed "s/^0.0000/$q/" >> "$OUT/curves/$name.webp.txt"
  done
  gnuplot <<GP
set terminal pngcairo size 900,600 noenhanced
set output "$OUT/rd_$name.png"
set title "$name: RGB PSNR against bits per pixel"
set xlabel "bits per pixel"; set ylabel "PSNR (dB)"; set grid; set key bottom right
set logscale x
plot "$OUT/curves/$name.exact.txt" u 3:4 w lp t "zqtx -c (reference choices)", \
     "$OUT/curves/$name.own.txt" u 3:4 w lp t "zqtx own encoder (czqtx's default)", \
     "$OUT/curves/$name.own_ds.txt" u 3:4 w l dt 2 t "zqtx own encoder, halved chroma", \
     "$OUT/curves/$name.own_nds.txt" u 3:4 w l dt 3 t "zqtx own encoder, full chroma", \
     "$OUT/curves/$name.jpeg.txt" u 3:4 w lp t "libjpeg-turbo cjpeg", \
     "$OUT/curves/$name.webp.txt" u 3:4 w lp t "libwebp cwebp"
GP
  rm -rf "$tmp"
}
export -f one
export OUT RD ZQ JQ
ls "$OUT"/corpus/*.tga | xargs -P "$JOBS" -I{} bash -c 'one {}'

# The table.
{
  echo "| picture | own vs exact | own vs JPEG | own vs WebP | exact vs JPEG | own halved / full chroma vs JPEG | PSNR exact / own | worst edge minus whole, exact / own | own's worst edge, any quality | mean error R, G, B exact | mean error R, G, B own |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  for c in "$OUT"/curves/*.exact.txt; do
    name=$(basename "$c" .exact.txt)
    C=$OUT/curves/$name
    bd() { "$RD" bd "$1" "$2" | awk '{ if ($1 == "nan") print "n/a"; else printf "%+.1f%%", $1 }'; }
    row85() { awk '$1 == 0.85 { w = $6; for (i = 7; i <= 9; i++) if ($i < w) w = $i; printf "%s %.2f %s %s %s", $4, w - $4, $10, $11, $12 }' "$1"; }
    read -r pe we re ge be <<< "$(row85 "$C.exact.txt")"
    read -r po wo ro go bo <<< "$(row85 "$C.own.txt")"
    wa=$(awk '{ w = $6; for (i = 7; i <= 9; i++) if ($i < w) w = $i; if (NR == 1 || w - $4 < m) { m = w - $4; q = $1 } } END { printf "%.2f at %.2f", m, q }' "$C.own.txt")
    echo "| $name | $(bd "$C.exact.txt" "$C.own.txt") | $(bd "$C.jpeg.txt" "$C.own.txt") | $(bd "$C.webp.txt" "$C.own.txt") | $(bd "$C.jpeg.txt" "$C.exact.txt") | $(bd "$C.jpeg.txt" "$C.own_ds.txt") / $(bd "$C.jpeg.txt" "$C.own_nds.txt") | $pe / $po | $we / $wo | $wa | $re $ge $be | $ro $go $bo |"
  done
} > "$OUT/table.md"
cat "$OUT/table.md"
