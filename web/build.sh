#!/bin/sh
# Builds the npm package folder web/dist/ (zqtx.wasm and the decoder alone,
# zqtx-decode.wasm, from the library's sources with Debian's Emscripten, the
# JavaScript and the declarations);
# `npm pack` in it makes the tarball. Nothing is downloaded.
#   web/build.sh            builds web/dist/
#   web/build.sh --pack     also packs it: web/zqtx-VERSION.tgz
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
# Debian's Emscripten runs its JavaScript tools with the node on the PATH,
# which must find Debian's own modules (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
jobs="${JOBS:-4}"

# The whole library, and the decoder alone.
emcmake cmake -S "$here" -B "$here/build" -DZQTX_WERROR=ON >"$here/build.log" 2>&1 \
  || { cat "$here/build.log"; exit 1; }
emcmake cmake -S "$here" -B "$here/build-decode" -DZQTX_WERROR=ON -DZQTX_WEB_DECODE_ONLY=ON \
  >>"$here/build.log" 2>&1 || { cat "$here/build.log"; exit 1; }
cmake --build "$here/build" --parallel "$jobs"
cmake --build "$here/build-decode" --parallel "$jobs"
node "$here/scripts/assemble.mjs" "$here/build" "$here/dist"
if [ "${1:-}" = "--pack" ]; then
  (cd "$here/dist" && npm pack --silent --pack-destination "$here")
fi
