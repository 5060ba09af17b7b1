#!/usr/bin/env bash
# Interrupts batches of czqtx and dzqtx at random moments, many times, and
# counts the runs that left a temporary file, printed anything, did not end
# by the signal, or left an output that does not read back whole.
#
#   bench/interrupt_soak.sh [RUNS] [BIN_DIR]   (default 200 runs, build/bin)
#
# 3000 small PNG pictures (and their ZQTX files) are made first; each run
# converts them all with -j 4 and gets SIGINT, SIGTERM or SIGHUP after 5 to
# 350 ms.
set -u
RUNS=${1:-200}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${2:-$ROOT/build/bin}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/png" "$WORK/zqtx"
/usr/bin/python3 - "$WORK/png" <<'PY'
import sys, zlib, struct
def chunk(k, b): return struct.pack(">I", len(b)) + k + b + struct.pack(">I", zlib.crc32(k + b))
for i in range(3000):
    rows = b"".join(b"\0" + bytes(((x * 5 + y * 3 + i) & 255) for x in range(96)) for y in range(32))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    open(f"{sys.argv[1]}/p{i:04d}.png", "wb").write(data)
PY
"$BIN/czqtx" -j 4 --quiet "$WORK"/png/*.png -o "$WORK/zqtx/" || exit 1

soak() {  # program, input folder, output extension
  local prog=$1 in=$2 ext=$3 bad_tmp=0 bad_err=0 bad_sig=0 bad_file=0 cut=0
  for r in $(seq 1 "$RUNS"); do
    local out="$WORK/out" sigs=(INT TERM HUP)
    rm -rf "$out"; mkdir "$out"
    local sig=${sigs[$((RANDOM % 3))]} delay=$((5 + RANDOM % 346))
    "$BIN/$prog" -j 4 --quiet "$in"/* -o "$out/" >/dev/null 2>"$WORK/err" &
    local pid=$!
    sleep "$(printf '0.%03d' "$delay")"
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid"
    local rc=$?
    if [ "$rc" -gt 128 ]; then
      cut=$((cut + 1))
      [ "$(kill -l $((rc - 128)))" = "$sig" ] || bad_sig=$((bad_sig + 1))
    elif [ "$rc" -ne 0 ]; then
      bad_sig=$((bad_sig + 1))
    fi
    ls "$out" | grep -q '\.tmp' && bad_tmp=$((bad_tmp + 1))
    [ -s "$WORK/err" ] && bad_err=$((bad_err + 1))
    if [ "$ext" = zqtx ]; then
      "$BIN/zqtxinfo" --quiet "$out"/*.zqtx 2>/dev/null || { ls "$out" | grep -q . && bad_file=$((bad_file + 1)); }
    fi
  done
  echo "$prog: $RUNS runs, $cut cut short by the signal; temporary files left: $bad_tmp;" \
       "printed something: $bad_err; wrong end: $bad_sig; outputs not whole: $bad_file"
}
soak czqtx "$WORK/png" zqtx
soak dzqtx "$WORK/zqtx" png
