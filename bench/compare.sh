#!/usr/bin/env bash
# Whole-process speed, size and quality of zqtx against libjpeg-turbo and
# libwebp on a folder of TGA pictures. Prints one Markdown table.
#
#   bench/compare.sh [-n RUNS] [-t cpu|wall] [-j THREADS] [-f FLOOR_DB] [-z ZQTX] [-N] [IMAGES_DIR]
#   bench/compare.sh -Y [-n RUNS] [-c CORES] [-p PLOT.png] [IMAGES_DIR]
#
# With -Y it measures the programs czqtx/dzqtx instead, beside cjpeg/djpeg,
# cwebp/dwebp and cjxl/djxl, at each codec's default and at equal PSNR, on
# one core and on CORES (bench/yardsticks.py; see docs/benchmarks.md).
#
# Every cell of time is the median of RUNS runs of one process (encode or
# decode), each measured by bench/runstat.cc through wait4. Every round trip
# is checked before its timing is kept: the decoded picture must have the
# size of the input and a PSNR over R, G, B of at least FLOOR_DB; any failure
# stops the script with status 1.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare.sh [options] [IMAGES_DIR]

  IMAGES_DIR   folder of .tga pictures (default: ../shared/images from the repo root)
  -n RUNS      runs per measurement, median reported (default 5)
  -t cpu|wall  time reported: processor time user+sys of the process (default),
               or elapsed time
  -j THREADS   threads zqtx runs on (ZQTX_THREADS; default: automatic)
  -f FLOOR     smallest PSNR in dB a round trip may have (default 20)
  -z ZQTX      zqtx binary to measure (default: build the repo, Release, into
               build-compare/ and use that)
  -N           never install missing tools with apt-get; skip their columns
  -Y           czqtx/dzqtx against cjpeg, cwebp and cjxl (the programs, PPM in
               and out), default and equal-PSNR points, one thread and CORES
  -c CORES     with -Y: cores to pin to, as taskset takes them (default 0-3;
               the first alone is the one-thread core)
  -p PLOT      with -Y: draw decode time against bits per pixel into PLOT
  -h           this text

Columns: for each codec, encode and decode time in ms, bits per pixel of the
coded file, PSNR of the decoded picture against the input (RGB only); the
ratios zqtx / cjpeg (encode) and zqtx / djpeg (decode); the coder's own
time as zqtx reports it and zqtx's time over it; the peak resident memory
of every zqtx process in bytes per pixel of the picture.
EOF
}

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=5
TIMING=cpu
FLOOR=20
ZQTX=
INSTALL=1
THREADS=
YARD=0
CORES=0,1,2,3
PLOT=
while getopts ":n:t:j:f:z:NYc:p:h" opt; do
  case $opt in
    n) RUNS=$OPTARG ;;
    t) TIMING=$OPTARG ;;
    j) THREADS=$OPTARG ;;
    f) FLOOR=$OPTARG ;;
    z) ZQTX=$OPTARG ;;
    N) INSTALL=0 ;;
    Y) YARD=1 ;;
    c) CORES=$OPTARG ;;
    p) PLOT=$OPTARG ;;
    h) usage; exit 0 ;;
    :) echo "compare.sh: option -$OPTARG needs a value" >&2; usage >&2; exit 2 ;;
    *) echo "compare.sh: unknown option -$OPTARG" >&2; usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || { usage >&2; exit 2; }
IMAGES=${1:-$REPO/../shared/images}

die() {
  echo "compare.sh: FAIL: $*" >&2
  exit 1
}
note() { echo "compare.sh: $*" >&2; }

[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "-n needs a positive whole number, not '$RUNS'"
[ "$RUNS" -ge 5 ] || note "warning: $RUNS runs per cell; use at least 5 for numbers worth quoting"
[[ $TIMING == cpu || $TIMING == wall ]] || die "-t takes cpu or wall, not '$TIMING'"
[[ $FLOOR =~ ^[0-9]+([.][0-9]+)?$ ]] || die "-f needs a number of dB, not '$FLOOR'"
[[ -z $THREADS || $THREADS =~ ^[0-9]+$ ]] || die "-j needs a whole number of threads, not '$THREADS'"
if [ -n "$THREADS" ]; then export ZQTX_THREADS=$THREADS; else unset ZQTX_THREADS; fi
[ -d "$IMAGES" ] || die "no image folder $IMAGES"
shopt -s nullglob
PICS=("$IMAGES"/*.tga "$IMAGES"/*.TGA)
shopt -u nullglob
[ ${#PICS[@]} -gt 0 ] || die "no .tga files in $IMAGES"

TMP=$(mktemp -d "${TMPDIR:-/tmp}/zqtx-compare.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
trap 'exit 130' INT TERM

# --- tools ------------------------------------------------------------------

CXX=${CXX:-g++}
"$CXX" -O2 -std=c++17 -o "$TMP/imgtool" "$REPO/bench/imgtool.cc" || die "cannot build bench/imgtool.cc"
"$CXX" -O2 -std=c++17 -o "$TMP/runstat" "$REPO/bench/runstat.cc" || die "cannot build bench/runstat.cc"
IMGTOOL=$TMP/imgtool
RUNSTAT=$TMP/runstat

if [ $YARD = 1 ]; then
  note "building czqtx and dzqtx (Release) in $REPO/build-compare"
  cmake -S "$REPO" -B "$REPO/build-compare" -DCMAKE_BUILD_TYPE=Release -DZQTX_BUILD_TESTS=OFF \
    >"$TMP/build.log" 2>&1 &&
    cmake --build "$REPO/build-compare" --target czqtx dzqtx -j6 >>"$TMP/build.log" 2>&1 ||
    { tail -n 30 "$TMP/build.log" >&2; die "czqtx/dzqtx do not build"; }
  CORES=$(echo "$CORES" | awk -F, '{ for (i = 1; i <= NF; i++) { n = split($i, r, "-");
    if (n == 2) for (k = r[1]; k <= r[2]; k++) o = o (o ? "," : "") k; else o = o (o ? "," : "") $i } print o }')
  /usr/bin/python3 "$REPO/bench/yardsticks.py" --czqtx "$REPO/build-compare/bin/czqtx" \
    --dzqtx "$REPO/build-compare/bin/dzqtx" --imgtool "$IMGTOOL" --runstat "$RUNSTAT" \
    --runs "$RUNS" --cores "$CORES" ${PLOT:+--plot "$PLOT"} "${PICS[@]}"
  exit $?
fi

if [ -z "$ZQTX" ]; then
  note "building zqtx (Release) in $REPO/build-compare"
  cmake -S "$REPO" -B "$REPO/build-compare" -DCMAKE_BUILD_TYPE=Release -DZQTX_BUILD_TESTS=OFF \
    >"$TMP/build.log" 2>&1 &&
    cmake --build "$REPO/build-compare" --target zqtx -j8 >>"$TMP/build.log" 2>&1 ||
    { tail -n 30 "$TMP/build.log" >&2; die "zqtx does not build"; }
  ZQTX=$REPO/build-compare/bin/zqtx
fi
[ -x "$ZQTX" ] || die "no zqtx binary at $ZQTX"

have() { command -v "$1" >/dev/null 2>&1; }

# Packages that supply the yardstick codecs, installed when missing.
want=()
have cjpeg && have djpeg || want+=(libjpeg-turbo-progs)
have cwebp && have dwebp || want+=(webp)
if [ ${#want[@]} -gt 0 ] && [ $INSTALL = 1 ] && have apt-get; then
  SUDO=
  [ "$(id -u)" = 0 ] || { have sudo && sudo -n true 2>/dev/null && SUDO=sudo; } || true
  if [ "$(id -u)" = 0 ] || [ -n "$SUDO" ]; then
    note "installing ${want[*]} with apt-get"
    { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${want[@]}"; } \
      >"$TMP/apt.log" 2>&1 || { tail -n 5 "$TMP/apt.log" >&2; note "apt-get failed"; }
  else
    note "not root and no sudo: cannot install ${want[*]}"
  fi
fi

CODECS=(zqtx zqtx-na zqtx-nds)
SKIPPED=()
if have cjpeg && have djpeg; then CODECS+=(jpeg); else SKIPPED+=("cjpeg/djpeg (package libjpeg-turbo-progs) not found: JPEG columns and ratios skipped"); fi
if have cwebp && have dwebp; then CODECS+=(webp); else SKIPPED+=("cwebp/dwebp (package webp) not found: WebP columns skipped"); fi
has_codec() { local c; for c in "${CODECS[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }

# --- measuring --------------------------------------------------------------

# run LABEL CMD...: runs CMD under runstat, appends its time (us) and
# peak RSS (KB) to the files $TMP/LABEL.time and $TMP/LABEL.rss, and for zqtx
# the coder's time from its first line ("encode N T", "decode N Ts") to
# $TMP/LABEL.coder.
run() {
  local label=$1
  shift
  local status=0
  "$RUNSTAT" "$TMP/stat" "$@" >"$TMP/run.log" 2>&1 || status=$?
  if [ $status != 0 ]; then
    cat "$TMP/run.log" >&2
    die "'$*' failed (status $status)"
  fi
  local user sys wall rss
  read -r user sys wall rss <"$TMP/stat"
  if [ "$TIMING" = cpu ]; then echo $((user + sys)) >>"$TMP/$label.time"; else echo "$wall" >>"$TMP/$label.time"; fi
  echo "$rss" >>"$TMP/$label.rss"
  case $label in
    zqtx*) awk 'NR == 1 { sub(/s$/, "", $3); printf "%d\n", $3 * 1e6 }' "$TMP/run.log" >>"$TMP/$label.coder" ;;
  esac
}

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# check REF DECODED WHAT: the round trip must keep the size and reach the floor.
check() {
  local psnr
  if ! psnr=$("$IMGTOOL" psnr "$1" "$2" 2>"$TMP/psnr.log"); then
    cat "$TMP/psnr.log" >&2
    die "$3: decoded picture does not match the input"
  fi
  if [ "$psnr" != inf ] && ! awk -v p="$psnr" -v f="$FLOOR" 'BEGIN { exit !(p >= f) }'; then
    die "$3: PSNR $psnr dB is below the floor of $FLOOR dB"
  fi
  echo "$psnr"
}

fmt_ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
fmt_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
fmt_bpp() { awk -v bytes="$1" -v px="$2" 'BEGIN { printf "%.3f", bytes * 8 / px }'; }
fmt_bpx() { awk -v kb="$1" -v px="$2" 'BEGIN { printf "%.1f", kb * 1024 / px }'; }

# measure CODEC PIC PIXELS: RUNS round trips; leaves the medians in
# ENC DEC (us), ENC_RSS DEC_RSS (KB), the coded size in BYTES and the PSNR.
measure() {
  local codec=$1 pic=$2 name
  name=$(basename "$pic")
  rm -f "$TMP"/"$codec".*
  local coded decoded r
  for ((r = 1; r <= RUNS; r++)); do
    note "$name: $codec round trip $r/$RUNS"
    case $codec in
      zqtx)
        coded=$TMP/out.zqtx decoded=$TMP/out.tga
        run "$codec.enc" "$ZQTX" -c "$pic" "$coded"
        run "$codec.dec" "$ZQTX" -d "$coded" "$decoded" ;;
      zqtx-na | zqtx-nds)
        coded=$TMP/out.zqtx decoded=$TMP/out.tga
        run "$codec.enc" "$ZQTX" "-${codec#zqtx-}" -c "$pic" "$coded"
        run "$codec.dec" "$ZQTX" -d "$coded" "$decoded" ;;
      jpeg)
        coded=$TMP/out.jpg decoded=$TMP/out.ppm
        # cjpeg reads PPM far faster than TGA (its TGA reader alone costs it
        # three to four times the time): it gets the same colours as PPM.
        run "$codec.enc" cjpeg -quality 85 -outfile "$coded" "$PPM"
        run "$codec.dec" djpeg -outfile "$decoded" "$coded" ;;
      webp)
        # cwebp reads no TGA: it gets the same pixels as PPM (RGB) or PAM (RGBA),
        # and dwebp writes the same kind back.
        coded=$TMP/out.webp
        if [ "$CHANNELS" = 4 ]; then decoded=$TMP/out.pam; else decoded=$TMP/out.ppm; fi
        run "$codec.enc" cwebp -quiet -q 85 "$PNM" -o "$coded"
        run "$codec.dec" dwebp -quiet "-${decoded##*.}" "$coded" -o "$decoded" ;;
    esac
    [ -s "$coded" ] || die "$name: $codec wrote no coded file"
    PSNR=$(check "$pic" "$decoded" "$name ($codec, run $r)") || exit 1
    BYTES=$(stat -c %s "$coded")
    rm -f "$decoded"
  done
  ENC=$(median "$TMP/$codec.enc.time")
  DEC=$(median "$TMP/$codec.dec.time")
  ENC_RSS=$(median "$TMP/$codec.enc.rss")
  DEC_RSS=$(median "$TMP/$codec.dec.rss")
  if [ -f "$TMP/$codec.enc.coder" ]; then
    ENC_CODER=$(median "$TMP/$codec.enc.coder")
    DEC_CODER=$(median "$TMP/$codec.dec.coder")
  fi
}

# --- table ------------------------------------------------------------------

label() {
  case $1 in
    zqtx) echo "zqtx enc ms|zqtx dec ms|zqtx bpp|zqtx PSNR" ;;
    zqtx-na) echo "-na enc ms|-na dec ms|-na bpp|-na PSNR" ;;
    zqtx-nds) echo "-nds enc ms|-nds dec ms|-nds bpp|-nds PSNR" ;;
    jpeg) echo "cjpeg ms|djpeg ms|jpeg bpp|jpeg PSNR" ;;
    webp) echo "cwebp ms|dwebp ms|webp bpp|webp PSNR" ;;
  esac
}

head="| image | MP"
for c in "${CODECS[@]}"; do head+=" | $(label "$c" | sed 's/|/ | /g')"; done
has_codec jpeg && head+=" | enc zqtx/cjpeg | dec zqtx/djpeg"
head+=" | coder enc ms | coder dec ms | enc/coder | dec/coder"
head+=" | zqtx enc B/px | zqtx dec B/px | -na enc B/px | -na dec B/px | -nds enc B/px | -nds dec B/px |"
cols=$(($(grep -o '|' <<<"$head" | wc -l) - 1))
sep="|"
for ((i = 0; i < cols; i++)); do if [ $i -lt 2 ]; then sep+="---|"; else sep+="--:|"; fi; done

ROWS=()
for pic in "${PICS[@]}"; do
  name=$(basename "$pic")
  read -r W H CHANNELS < <("$IMGTOOL" info "$pic") || die "$name: cannot read the picture"
  PIXELS=$((W * H))
  PNM= PPM=
  if has_codec jpeg; then
    PPM=$TMP/in_rgb.ppm
    "$IMGTOOL" toppm "$pic" "$PPM" || die "$name: cannot convert for cjpeg"
  fi
  if has_codec webp; then
    if [ "$CHANNELS" = 4 ]; then PNM=$TMP/in.pam; else PNM=$TMP/in.ppm; fi
    "$IMGTOOL" topnm "$pic" "$PNM" || die "$name: cannot convert for cwebp"
  fi
  row="| $name | $(awk -v p=$PIXELS 'BEGIN { printf "%.3f", p / 1e6 }')"
  mem=
  for c in "${CODECS[@]}"; do
    measure "$c" "$pic"
    row+=" | $(fmt_ms "$ENC") | $(fmt_ms "$DEC") | $(fmt_bpp "$BYTES" $PIXELS) | $PSNR"
    case $c in
      zqtx) Z_ENC=$ENC Z_DEC=$DEC Z_ENC_CODER=$ENC_CODER Z_DEC_CODER=$DEC_CODER
            mem+=" | $(fmt_bpx "$ENC_RSS" $PIXELS) | $(fmt_bpx "$DEC_RSS" $PIXELS)" ;;
      zqtx-na | zqtx-nds) mem+=" | $(fmt_bpx "$ENC_RSS" $PIXELS) | $(fmt_bpx "$DEC_RSS" $PIXELS)" ;;
      jpeg) J_ENC=$ENC J_DEC=$DEC ;;
    esac
  done
  has_codec jpeg && row+=" | $(fmt_ratio "$Z_ENC" "$J_ENC") | $(fmt_ratio "$Z_DEC" "$J_DEC")"
  row+=" | $(fmt_ms "$Z_ENC_CODER") | $(fmt_ms "$Z_DEC_CODER")"
  row+=" | $(fmt_ratio "$Z_ENC" "$Z_ENC_CODER") | $(fmt_ratio "$Z_DEC" "$Z_DEC_CODER")"
  ROWS+=("$row$mem |")
  rm -f "$TMP"/in.p?m
done

what="processor time (user + sys)"
[ "$TIMING" = wall ] && what="elapsed time"
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
settings="zqtx, zqtx -na and zqtx -nds at their default quality, threads: ${THREADS:-automatic}"
has_codec jpeg && settings+=", cjpeg -quality 85"
has_codec webp && settings+=", cwebp -q 85"
echo "zqtx: $ZQTX; ms = median of $RUNS whole-process runs, $what; $settings${cpu:+; CPU: $cpu}"
echo
echo "$head"
echo "$sep"
printf '%s\n' "${ROWS[@]}"
if [ ${#SKIPPED[@]} -gt 0 ]; then
  echo
  for s in "${SKIPPED[@]}"; do echo "Skipped: $s"; done
fi
