#!/usr/bin/env bash
# Time, peak memory and exit status of the programs on each file of
# fuzz/bombs/ (tiny files that declare huge pictures) and on endless input.
#
#   bench/bombs.sh [BIN_DIR]    (default build/bin)
#
# Environment: AS_LIMIT  an address-space limit in bytes for every run
# (prlimit --as), default 6 GiB so that a reader that does allocate the
# declared size fails instead of taking the machine; TIMEOUT seconds per run
# (default 60); MAX_PIXELS  passed to czqtx and dzqtx as --max-pixels (unset:
# their default), 0 to see the readers and the decoder at the codec's own
# size rule.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${1:-$ROOT/build/bin}
AS_LIMIT=${AS_LIMIT:-6442450944}
TIMEOUT=${TIMEOUT:-60}
LIMIT=()
[ -n "${MAX_PIXELS:-}" ] && LIMIT=(--max-pixels "$MAX_PIXELS")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

run() {  # label, then the command; standard input from $STDIN (default /dev/null)
  local label=$1
  shift
  /usr/bin/time -v -o "$WORK/time" timeout "$TIMEOUT" prlimit --as="$AS_LIMIT" "$@" \
    <"${STDIN:-/dev/null}" >"$WORK/out" 2>"$WORK/err"
  local rc=$?
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time")
  local msg
  msg=$(tr -d '\r' <"$WORK/err" | grep -v '^Command exited\|^Command terminated' | head -n 1 | cut -c1-90)
  printf '| %-44s | %8s | %9.1f | %4s | %s |\n' "$label" "$wall" "$(echo "$rss / 1024" | bc -l)" \
    "$rc" "$msg"
}

printf '| %-44s | %8s | %9s | %4s | %s |\n' "run" "wall" "peak MB" "exit" "first line on stderr"
printf '|%s|%s|%s|%s|%s|\n' "----------------------------------------------" "----------" \
  "-----------" "------" "---"
for f in "$ROOT"/fuzz/bombs/*; do
  name=$(basename "$f")
  case "$name" in
    *.zqtx)
      run "dzqtx $name" "$BIN/dzqtx" "${LIMIT[@]}" "$f" -o "$WORK/o.png"
      run "zqtxinfo $name" "$BIN/zqtxinfo" "$f" ;;
    *) run "czqtx $name" "$BIN/czqtx" "${LIMIT[@]}" "$f" -o "$WORK/o.zqtx" ;;
  esac
done
png="$ROOT/fuzz/bombs/rgba16_65528x16384_empty_idat.png"
for x in a b c; do cp "$png" "$WORK/$x.png"; done
run "czqtx -j 4, four PNG bombs" "$BIN/czqtx" "${LIMIT[@]}" -j 4 "$png" "$WORK/a.png" "$WORK/b.png" "$WORK/c.png" \
  -o "$WORK/"
STDIN=/dev/zero run "czqtx - < /dev/zero" "$BIN/czqtx" "${LIMIT[@]}" - -o "$WORK/z.zqtx"
run "czqtx /dev/zero" "$BIN/czqtx" "${LIMIT[@]}" /dev/zero -o "$WORK/z.zqtx"
run "dzqtx /dev/zero" "$BIN/dzqtx" "${LIMIT[@]}" /dev/zero -o "$WORK/z.png"
STDIN=/dev/zero run "zqtxinfo - < /dev/zero" "$BIN/zqtxinfo" -
