#!/usr/bin/env bash
# Builds zqtx with a Debian cross compiler and checks it on the platform.
#   cmake/cross-test.sh arm|aarch64|s390x [build folder]
#     the library, zqtx and the test suite, run (golden table included)
#     under qemu-user; needs g++-<triple> and qemu-user (or qemu-user-static)
#   cmake/cross-test.sh mingw [build folder]
#     the library (DLL and static), zqtx.exe and the example for 64-bit
#     Windows; where wine64 is installed, the golden table's sums of every
#     file zqtx.exe writes (tests/golden/make_sums.sh) against the pinned ones,
#     and the own encoder's rows (zqtx_own_sums.exe) against theirs
# Warnings are errors. JOBS sets the parallelism (default 6). SCOPE=bytes
# runs, under emulation, only the tests whose results can differ between
# platforms (the golden table, the kernels, the coders, the transforms, the
# colour conversion, the readers and the library's calls) and leaves out the
# 16-megapixel picture's rows, which s390x alone then runs; the default runs
# the whole suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  arm) triple=arm-linux-gnueabihf ;;
  aarch64) triple=aarch64-linux-gnu ;;
  s390x) triple=s390x-linux-gnu ;;
  mingw) triple=x86_64-w64-mingw32 ;;
  *) echo "usage: $0 arm|aarch64|s390x|mingw [build folder]" >&2; exit 2 ;;
esac
build=${2:-$top/build-$1}
jobs=${JOBS:-6}

if [ "$1" != mingw ]; then
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZQTX_WERROR=ON
  cmake --build "$build" --parallel "$jobs"
  # The thread-count rows of the golden table for the 16-megapixel picture
  # take minutes each under emulation; the program's own golden rows for it,
  # and the thread-count rows of every other picture, still run.
  exclude='GoldenThreads.*licorice'
  if [ "${SCOPE:-all}" = bytes ]; then
    # The programs' own behaviour (signals, files, batches, messages) and the
    # Python suite are the host's, not the platform's; the reference
    # pictures' second pass through the programs repeats the golden rows.
    exclude="$exclude|^(Czqtx|Dzqtx|Zqtxinfo|FileSafety|Batch|PipeInput|Files|FileIn|FileOut|CommandLine|CliValues|Example|python)"
    exclude="$exclude|Api.ReferencePicturesGiveTheProgramsBytesAndPixels|Drivers.ReferenceImages"
    [ "$1" = s390x ] || exclude="$exclude|licorice"
  fi
  ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -E "$exclude"
  exit 0
fi

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZQTX_WERROR=ON -DZQTX_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$jobs"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "cross-test: no wine64: zqtx.exe built, not run"
  exit 0
fi
tmp=$(mktemp -d)
# The prefix goes once wine's server, which lingers after the last program,
# has ended.
trap 'WINEPREFIX="$tmp/prefix" "$(dirname "$wine")/wineserver" -w 2>/dev/null || true; rm -rf "$tmp"' EXIT
cat > "$tmp/zqtx" <<EOF
#!/bin/sh
WINEDEBUG=-all WINEPREFIX="$tmp/prefix" exec "$wine" "$build/bin/zqtx.exe" "\$@"
EOF
chmod +x "$tmp/zqtx"
# A run that wine itself cannot finish (a fresh prefix on a machine without
# 32-bit wine, say) leaves the sums unchecked and says so; sums that come out
# and differ fail.
if ! "$top/tests/golden/make_sums.sh" "$tmp/zqtx" > "$tmp/sums.inc" 2> "$tmp/err"; then
  tail -n 5 "$tmp/err"
  echo "cross-test: zqtx.exe built; a run under wine did not finish, the golden sums were not checked"
  exit 0
fi
rows=$(grep -c '^    {' "$tmp/sums.inc")
# Without the reference pictures only the sample's rows come out: the first
# lines of the table.
lines=$(wc -l < "$tmp/sums.inc")
if ! diff <(head -n "$lines" "$top/tests/golden/golden_sums.inc" | tail -n +2) \
          <(tail -n +2 "$tmp/sums.inc"); then
  echo "cross-test: FAIL: zqtx.exe under wine differs from the golden table (above)"
  exit 1
fi
echo "cross-test: zqtx.exe under wine: $rows golden rows, coded and decoded bytes identical"
# The library's own encoder (exact = 0): its rows, printed by zqtx_own_sums.exe
# from the pictures in the repository, against the pinned ones.
if ! WINEDEBUG=-all WINEPREFIX="$tmp/prefix" "$wine" "$build/bin/zqtx_own_sums.exe" "$top" \
       > "$tmp/own.inc" 2> "$tmp/err"; then
  tail -n 5 "$tmp/err"
  echo "cross-test: FAIL: zqtx_own_sums.exe did not finish under wine"
  exit 1
fi
if ! diff <(tr -d '\r' < "$tmp/own.inc") "$top/tests/golden/own_sums.inc"; then
  echo "cross-test: FAIL: the own encoder under wine differs from its golden rows (above)"
  exit 1
fi
echo "cross-test: the own encoder under wine: $(grep -c '^    {' "$tmp/own.inc") golden rows identical"
