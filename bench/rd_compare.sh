#!/usr/bin/env bash
# Rate-distortion comparison: bits per pixel against RGB PSNR, SSIM and the
# butteraugli distance for zqtx's reference encoder (`zqtx -c`, exact), its
# own encoder, libjpeg-turbo, libwebp and libjxl, over a corpus of photos,
# artwork, screenshots with text and pictures with alpha that
# bench/rd_tool.cc draws from the reference pictures and the repository's
# own small pictures. Each codec sweeps its quality scale; every file is
# decoded by its own codec's decoder.
#
#   bench/rd_compare.sh [-j JOBS] [-o OUTDIR] [-d DOCS] [IMAGES_DIR]
#
# Writes OUTDIR/curves/*.txt (one line per quality, columns of rd_tool.cc
# and rd_perceptual.py), OUTDIR/table.md (per picture: Bjontegaard rate
# differences at equal RGB PSNR, and at quality 0.85 the PSNR of the whole
# picture and of its edges and the mean error of each channel, reference
# and own encoder, with the own encoder's worst edge over all qualities),
# OUTDIR/metrics.md (the own encoder's Bjontegaard rate against JPEG, WebP
# and JPEG XL at equal PSNR, SSIM and butteraugli distance, per picture and
# as means), OUTDIR/rd_PICTURE.png for every picture, and with -d the three
# plots of photo_keong as DOCS/rd_psnr.png, rd_ssim.png, rd_butteraugli.png.
# Needs cmake, g++, cjpeg/djpeg (libjpeg-turbo-progs), cwebp/dwebp (webp),
# cjxl/djxl (libjxl-tools), butteraugli, python3-skimage and
# python3-matplotlib.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=4
OUT=$REPO/build-rd/results
DOCS=
while getopts ":j:o:d:h" opt; do
  case $opt in
    j) JOBS=$OPTARG ;;
    o) OUT=$OPTARG ;;
    d) DOCS=$OPTARG ;;
    h) sed -n 2,24p "$0"; exit 0 ;;
    *) echo "rd_compare.sh: bad option" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
IMAGES=${1:-$REPO/../shared/images}

for t in cjpeg djpeg cwebp dwebp cjxl djxl butteraugli; do
  command -v $t > /dev/null || { echo "rd_compare.sh: $t missing (apt-get install libjpeg-turbo-progs webp libjxl-tools butteraugli)" >&2; exit 1; }
done
PY=/usr/bin/python3
$PY -c 'import skimage, matplotlib' 2> /dev/null || { echo "rd_compare.sh: apt-get install python3-skimage python3-matplotlib" >&2; exit 1; }
PM=$REPO/bench/rd_perceptual.py

cmake -S "$REPO" -B "$REPO/build-rd" -DCMAKE_BUILD_TYPE=Release -DZQTX_BUILD_TESTS=OFF > /dev/null
cmake --build "$REPO/build-rd" --parallel "$JOBS" --target zqtx_rd > /dev/null
RD=$REPO/build-rd/zqtx_rd

mkdir -p "$OUT/corpus" "$OUT/curves"
rm -f "$OUT"/corpus/*.tga
"$RD" corpus "$OUT/corpus" "$IMAGES" "$REPO"

ZQ="0.2 0.35 0.5 0.6 0.7 0.78 0.85 0.9 0.95 0.98"
JQ="10 20 30 40 50 60 70 80 85 90 95 98"

one() {
  local tga=$1 name tmp c q f d x
  name=$(basename "$tga" .tga)
  tmp=$(mktemp -d)
  # Every curve: the quality sweep, then SSIM and butteraugli of each decoded picture.
  zq() {  # own|exact, curve suffix, chroma flag
    mkdir -p "$tmp/$2"
    "$RD" curve "$1" "$tga" $3 -w "$tmp/$2" $ZQ > "$OUT/curves/$name.$2.txt"
    $PY "$PM" append "$OUT/curves/$name.$2.txt" "$tga" $(for q in $ZQ; do echo "$tmp/$2/$q.pam"; done)
  }
  zq exact exact ""
  zq own own ""
  zq own own_ds -ds
  zq own own_nds -nds
  # cjpeg reads PPM; cwebp reads PAM to keep alpha, cjxl PAM too. Their
  # results are compared in RGB, so both keep the colour of transparent
  # pixels (-exact, --keep_invisible=1) as zqtx does.
  $PY "$PM" convert "$tga" "$tmp/in"
  for c in jpeg webp jxl; do
    : > "$OUT/curves/$name.$c.txt"
    for q in $JQ; do
      case $c in
        jpeg) cjpeg -quality "$q" -outfile "$tmp/o.jpg" "$tmp/in.ppm"
              djpeg -ppm -outfile "$tmp/jpeg_$q.ppm" "$tmp/o.jpg"; f=$tmp/o.jpg; d=$tmp/jpeg_$q.ppm ;;
        webp) cwebp -quiet -exact -q "$q" -o "$tmp/o.webp" "$tmp/in.pam"
              dwebp -quiet -pam -o "$tmp/webp_$q.pam" "$tmp/o.webp"; f=$tmp/o.webp; d=$tmp/webp_$q.pam ;;
        # djxl writes a PAM under the .ppm name when the picture has alpha.
        jxl)  cjxl --quiet --num_threads=1 --keep_invisible=1 -q "$q" "$tmp/in.pam" "$tmp/o.jxl" 2> /dev/null
              djxl --num_threads=1 "$tmp/o.jxl" "$tmp/jxl_$q.ppm" > /dev/null 2>&1; f=$tmp/o.jxl; d=$tmp/jxl_$q.ppm ;;
      esac
      "$RD" metrics "$tga" "$d" "$(stat -c %s "$f")" | sed "s/^0.0000/$q/" >> "$OUT/curves/$name.$c.txt"
    done
    case $c in webp) x=pam ;; *) x=ppm ;; esac
    $PY "$PM" append "$OUT/curves/$name.$c.txt" "$tga" $(for q in $JQ; do echo "$tmp/${c}_$q.$x"; done)
  done
  $PY "$PM" plot "$OUT" "$name" "$OUT/rd_$name.png"
  rm -rf "$tmp"
}
export -f one
export OUT RD ZQ JQ PY PM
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

$PY "$PM" table "$OUT" "$RD" > "$OUT/metrics.md"
cat "$OUT/metrics.md"
if [ -n "$DOCS" ]; then
  for m in psnr ssim butteraugli; do $PY "$PM" plot "$OUT" photo_keong "$DOCS/rd_$m.png" $m; done
fi
