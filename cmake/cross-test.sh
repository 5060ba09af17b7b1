#!/usr/bin/env bash
# Builds the library, zqtx and the test suite with a Debian cross compiler and
# runs the suite (the golden table included) under qemu-user.
#   cmake/cross-test.sh arm|aarch64|s390x [build folder]
# Needs g++-<triple> and qemu-user (or qemu-user-static); JOBS sets the
# parallelism (default 6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  arm) triple=arm-linux-gnueabihf ;;
  aarch64) triple=aarch64-linux-gnu ;;
  s390x) triple=s390x-linux-gnu ;;
  *) echo "usage: $0 arm|aarch64|s390x [build folder]" >&2; exit 2 ;;
esac
build=${2:-$top/build-$1}
jobs=${JOBS:-6}
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZQTX_WERROR=ON
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
