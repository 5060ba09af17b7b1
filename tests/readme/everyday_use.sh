#!/usr/bin/env bash
# Runs the README's "Everyday use" block as written, line by line, in a
# scratch folder with pictures of those names, the programs of BIN first on
# the PATH: every line must succeed, write what it says, and no input may
# change (the decode writes beside the original, never over it).
#
#   tests/readme/everyday_use.sh BIN README SAMPLE.tga
set -euo pipefail
BIN=$(cd "$1" && pwd)
README=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
SAMPLE=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "everyday use: FAIL: $*" >&2; exit 1; }
export PATH="$BIN:$PATH"
cd "$WORK"

# The pictures the block names, made from the sample: photo.png, photo.jpg
# (a JPEG when Pillow is there to write one; czqtx tells inputs by content,
# so a PNG under that name is read all the same otherwise) and pictures/*.png.
czqtx --quiet "$SAMPLE" -o sample.zqtx
dzqtx --quiet sample.zqtx -o photo.png
mkdir pictures
dzqtx --quiet sample.zqtx -o pictures/one.png
czqtx --quiet -q 40 "$SAMPLE" -o two.zqtx && dzqtx --quiet two.zqtx -o pictures/two.png
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], quality=90)' \
  photo.png photo.jpg 2>/dev/null || cp photo.png photo.jpg
rm -f sample.zqtx two.zqtx
before=$(sha256sum photo.png photo.jpg pictures/*)

# The block: the lines between "## Everyday use" and the end of its first
# code fence. The viewer of the pipe line is replaced by a reader that keeps
# what it gets.
block=$(awk '/^## Everyday use/{on=1; next} on && /^```sh/{code=1; next} code && /^```/{exit} code' "$README")
[ -n "$block" ] || fail "no code block under '## Everyday use' in $README"
lines=0
while IFS= read -r line; do
  cmd=${line%%#*}
  [ -n "${cmd// /}" ] || continue
  cmd=${cmd//| display -/| cat > viewed.ppm}
  echo "\$ $cmd"
  bash -c "set -o pipefail; $cmd" > stdout.txt 2> stderr.txt || { cat stderr.txt >&2; fail "'$cmd' failed"; }
  lines=$((lines + 1))
done <<< "$block"
[ "$lines" -ge 5 ] || fail "only $lines commands in the block"

[ "$(sha256sum photo.png photo.jpg pictures/*)" = "$before" ] || fail "an input changed"
for f in photo.zqtx out/one.zqtx out/two.zqtx back/one.png back/two.png; do
  [ -s "$f" ] || fail "$f was not written"
done
ls photo-decoded.* >/dev/null 2>&1 || fail "the decode wrote no file of its own"
[ "$(head -c 2 viewed.ppm)" = P6 ] || fail "the pipe gave no PPM"
echo "everyday use: $lines commands, every input unchanged"
