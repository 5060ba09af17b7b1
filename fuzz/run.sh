#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS seconds.
#
#   fuzz/run.sh SECONDS
#
# Environment:
#   JOBS      worker processes per target (default 1; above 1 uses -fork)
#   TARGETS   the targets to run (default: all of them)
#   CXX       clang++ to use (default clang++)
#   BUILD     build folder (default build-fuzz at the top of the repository)
#
# The targets run at the same time, each from a working corpus under
# $BUILD/corpus/<target> that starts as a copy of fuzz/corpus/<target> and
# keeps what earlier runs found. Crash, leak and timeout inputs land in
# $BUILD/artifacts/<target>/, logs in $BUILD/logs/. Every saved reproducer in
# fuzz/regressions/<target>/ is replayed first. The exit status is non-zero
# when a build fails, a reproducer still fails, or a target reports anything.
set -u

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
SECONDS_PER_TARGET=$1

FUZZ_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$FUZZ_DIR/.." && pwd)
BUILD=${BUILD:-$ROOT/build-fuzz}
CXX=${CXX:-clang++}
JOBS=${JOBS:-1}
TARGETS=${TARGETS:-"fuzz_zqtx_decode fuzz_tga_load fuzz_roundtrip fuzz_own_encoder fuzz_picture_read fuzz_metadata"}
NPROC=$(nproc 2>/dev/null || echo 4)

CXXFLAGS=(-std=c++17 -O1 -g -fno-omit-frame-pointer
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -ffp-contract=off -fno-fast-math -I"$ROOT/include" -I"$ROOT/src" -I"$ROOT" -I"$ROOT/tests" -I"$FUZZ_DIR")

mkdir -p "$BUILD/obj" "$BUILD/logs" || exit 1

# --- build -----------------------------------------------------------------
echo "== building with $("$CXX" --version | head -n 1)"
rm -f "$BUILD"/obj/*.o
# The codec with its internal routines, the programs' parts and the tests'
# whole-plane pipeline, which the round-trip targets hold the library against.
mapfile -t SOURCES < <(cd "$ROOT" && find src imageio programs tests/oracle -name '*.cc' ! -path 'programs/*/main.cc' | sort)
if [ ${#SOURCES[@]} -eq 0 ]; then
  echo "no codec sources under $ROOT/src" >&2
  exit 1
fi
# The transforms, the colour conversion and the coders spend their time in
# arithmetic loops whose comparisons guard no magic value; tracing those
# comparisons made a megapixel decode four times slower, near the timeout.
# They keep their edge coverage.
export CXX ROOT BUILD
export CXXFLAGS_STR="${CXXFLAGS[*]}"
if ! printf '%s\n' "${SOURCES[@]}" | xargs -P "$NPROC" -I{} sh -c '
    obj="$BUILD/obj/$(echo "{}" | tr / _ | sed "s/\.cc$/.o/")"
    case "{}" in
      src/transform/*|src/entropy/*|src/image/color*.cc) extra=-fno-sanitize-coverage=trace-cmp ;;
      *) extra= ;;
    esac
    $CXX $CXXFLAGS_STR $extra -c "$ROOT/{}" -o "$obj" || { echo "failed: {}" >&2; exit 255; }'; then
  echo "== build of the codec failed" >&2
  exit 1
fi
for t in $TARGETS; do
  # The picture readers under imageio/ use libpng and libjpeg.
  if ! "$CXX" "${CXXFLAGS[@]}" "$FUZZ_DIR/$t.cc" "$BUILD"/obj/*.o -o "$BUILD/$t" -lpng -ljpeg -pthread; then
    echo "== build of $t failed" >&2
    exit 1
  fi
done

status=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# A smaller quarantine than AddressSanitizer's 256 MB keeps the resident set
# of a long run well inside the picture readers' 512 MB.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

# The picture readers run with memory limits low enough that a small input
# declaring a huge picture, if a reader allocated for it before its data
# arrived, is reported (fuzz/bombs/ holds such inputs).
limits() {
  case "$1" in
    fuzz_picture_read|fuzz_tga_load) echo "-rss_limit_mb=512 -malloc_limit_mb=256" ;;
    *) echo "-rss_limit_mb=2048" ;;
  esac
}

# --- saved reproducers -----------------------------------------------------
for t in $TARGETS; do
  dir="$FUZZ_DIR/regressions/$t"
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    case "$f" in *.txt|*.md) continue ;; esac
    if "$BUILD/$t" $(limits "$t") -runs=1 "$f" >"$BUILD/logs/$t.regression.log" 2>&1; then
      echo "== $t: reproducer $(basename "$f") passes"
    else
      echo "== $t: reproducer $(basename "$f") FAILS (see $BUILD/logs/$t.regression.log)"
      status=1
    fi
  done
done

# --- fuzzing ---------------------------------------------------------------
run_target() {
  local t=$1 corpus=$BUILD/corpus/$1 artifacts=$BUILD/artifacts/$1/
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$FUZZ_DIR/corpus/$t" ]; then
    cp -n "$FUZZ_DIR/corpus/$t"/* "$corpus"/ 2>/dev/null
  fi
  local parallel=()
  if [ "$JOBS" -gt 1 ]; then parallel=(-fork="$JOBS"); fi
  (cd "$BUILD" && "$BUILD/$t" "${parallel[@]}" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=10 $(limits "$t") \
      -dict="$FUZZ_DIR/zqtx.dict" -artifact_prefix="$artifacts" \
      -print_final_stats=1 "$corpus")
}

pids=()
for t in $TARGETS; do
  echo "== fuzzing $t for ${SECONDS_PER_TARGET}s (workers: $JOBS)"
  run_target "$t" >"$BUILD/logs/$t.log" 2>&1 &
  pids+=("$!")
done

i=0
for t in $TARGETS; do
  wait "${pids[$i]}"
  rc=$?
  i=$((i + 1))
  log=$BUILD/logs/$t.log
  stats=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
  execs=$(grep -E '^stat::number_of_executed_units:' "$log" | tail -n 1)
  echo "== $t: exit $rc"
  echo "   last: ${stats:-no stats line}"
  [ -n "$execs" ] && echo "   ${execs}"
  if [ $rc -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|FUZZ_CHECK failed|ERROR: libFuzzer' "$log"; then
    echo "   FAILED: see $log and $BUILD/artifacts/$t/"
    grep -E 'SUMMARY|FUZZ_CHECK failed|runtime error:|Test unit written' "$log" | head -n 5 | sed 's/^/   /'
    status=1
  fi
done
exit $status
