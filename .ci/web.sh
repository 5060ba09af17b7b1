#!/usr/bin/env bash
# CI: the WebAssembly package. Builds it with the README's command, packs it,
# installs the tarball into a scratch folder as a user would, and runs the
# package's tests there with node --test against the native programs of
# build/ (built by .ci/run before this): the golden table, the default
# encoder, the interface, and a page in headless Chromium served from
# 127.0.0.1 by the test itself.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
t0=$SECONDS

JOBS=4 web/build.sh --pack
tarball="$(ls -t web/zqtx-*.tgz | head -n 1)"
echo "web: $(basename "$tarball"): $(stat -c %s "$tarball") bytes; zqtx.wasm $(stat -c %s web/dist/zqtx.wasm) bytes," \
  "$(gzip -9c web/dist/zqtx.wasm | wc -c) gzipped; zqtx-decode.wasm $(stat -c %s web/dist/zqtx-decode.wasm) bytes," \
  "$(gzip -9c web/dist/zqtx-decode.wasm | wc -c) gzipped"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm init -y >/dev/null && npm install --no-audit --no-fund "$repo/$tarball" >/dev/null)
cp -r web/test "$scratch/test"
[ -x build/bin/czqtx ] || cmake --build build --parallel 4 --target czqtx dzqtx zqtx
mkdir "$scratch/tmp"
(cd "$scratch" && TMPDIR="$scratch/tmp" ZQTX_REPO="$repo" ZQTX_NATIVE_BUILD="$repo/build" \
  node --test test/*.test.mjs)

echo "web: $((SECONDS - t0)) s"
