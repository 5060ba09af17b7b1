#!/usr/bin/env bash
# Times czqtx and dzqtx on a batch of many pictures with one thread against
# every core.
#
#   bench/batch.sh [COUNT] [BUILD]
#
# COUNT pictures (default 200) are made in a temporary folder from the
# reference pictures in ../shared/images (crops and halvings, as PNG, PAM and
# TGA; bench/batch_pictures.cc), with the czqtx, dzqtx and picture library of
# BUILD (default build/, which must be built already). Each run is timed by
# the shell's wall clock; the folder is removed at the end.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
COUNT=${1:-200}
BUILD=${2:-$ROOT/build}
IMAGES=$ROOT/../shared/images
CORES=$(nproc)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

g++ -std=c++17 -O2 -I"$ROOT" "$ROOT/bench/batch_pictures.cc" "$BUILD/programs/libzqtx_pictures.a" \
  -lpng -ljpeg -o "$TMP/batch_pictures"
mkdir "$TMP/in" "$TMP/z1" "$TMP/zn" "$TMP/d1" "$TMP/dn"
"$TMP/batch_pictures" "$COUNT" "$TMP/in" "$IMAGES"/licorice.tga "$IMAGES"/bars_alpha.png \
  "$IMAGES"/keong.png "$IMAGES"/bliznaca.tga
bytes=$(du -cb "$TMP"/in/* | tail -n 1 | cut -f1)
echo "batch: $COUNT pictures, $((bytes / 1000000)) MB of PNG, PAM and TGA; $CORES cores"

# Wall-clock seconds of one command.
timed() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }'
}
line() {  # PROGRAM SECONDS_ONE SECONDS_ALL
  awk -v p="$1" -v a="$2" -v b="$3" -v n="$CORES" \
    'BEGIN { printf "%s  -j 1: %6.2f s   -j %d: %6.2f s   %.1fx faster\n", p, a, n, b, a / b }'
}
for run in 1 2; do
  t1=$(timed "$BUILD/bin/czqtx" --quiet -j 1 "$TMP"/in/* -o "$TMP/z1")
  tn=$(timed "$BUILD/bin/czqtx" --quiet -j "$CORES" "$TMP"/in/* -o "$TMP/zn")
  line czqtx "$t1" "$tn"
  cmp -s <(cat "$TMP"/z1/*) <(cat "$TMP"/zn/*) || { echo "batch.sh: czqtx -j 1 and -j $CORES differ" >&2; exit 1; }
  t1=$(timed "$BUILD/bin/dzqtx" --quiet -j 1 "$TMP"/z1/* -o "$TMP/d1")
  tn=$(timed "$BUILD/bin/dzqtx" --quiet -j "$CORES" "$TMP"/z1/* -o "$TMP/dn")
  line dzqtx "$t1" "$tn"
  cmp -s <(cat "$TMP"/d1/*) <(cat "$TMP"/dn/*) || { echo "batch.sh: dzqtx -j 1 and -j $CORES differ" >&2; exit 1; }
done
zbytes=$(du -cb "$TMP"/z1/* | tail -n 1 | cut -f1)
echo "coded: $((zbytes / 1000)) kB in $(ls "$TMP/z1" | wc -l) files"
