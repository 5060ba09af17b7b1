#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the tree a user gets:
# the files in their places, the shared library's name and exported symbols,
# then examples/simple.c built against it through pkg-config (shared and
# static), through find_package(zqtx) (both targets), and with zqtx as a
# subproject (add_subdirectory) of a project that has no GoogleTest.
#
#   tests/install/run.sh [BUILD]      BUILD: a configured and built tree (default: build)
#
# Needs cmake, a C compiler (cc) and pkg-config. Ends with status 0 when all
# holds; the first failure prints "install: FAIL: ..." and ends with 1.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "install: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

PREFIX=$WORK/prefix
step "cmake --install $BUILD --prefix $PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

# ---- The files ----------------------------------------------------------------
pc=$(find "$PREFIX" -name zqtx.pc)
[ -n "$pc" ] || fail "no zqtx.pc"
libdir=$(dirname "$(dirname "$pc")")
for f in "$libdir/libzqtx.so.1.0.0" "$libdir/libzqtx.so.1" "$libdir/libzqtx.so" "$libdir/libzqtx.a" \
         "$PREFIX/include/zqtx/zqtx.h" "$PREFIX/bin/zqtx" "$libdir/cmake/zqtx/zqtxConfig.cmake" \
         "$libdir/cmake/zqtx/zqtxConfigVersion.cmake" "$libdir/cmake/zqtx/zqtxTargets.cmake" \
         "$PREFIX/share/man/man1/zqtx.1" "$PREFIX/share/man/man3/zqtx.3" "$PREFIX/share/doc/zqtx/LICENSE"; do
  [ -e "$f" ] || fail "missing ${f#$PREFIX/}"
done
[ "$(readlink "$libdir/libzqtx.so")" = libzqtx.so.1 ] || fail "libzqtx.so does not point at libzqtx.so.1"
soname=$(readelf -d "$libdir/libzqtx.so.1.0.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libzqtx.so.1 ] || fail "SONAME is '$soname'"
exported=$(nm -D --defined-only "$libdir/libzqtx.so.1.0.0" | awk '{print $3}')
others=$(echo "$exported" | grep -v '^zqtx_' || true)
[ -z "$others" ] || fail "symbols beyond zqtx_ exported: $(echo $others | head -c 300)"
for f in zqtx_version zqtx_status_string zqtx_encode_rgba zqtx_decode_rgba zqtx_get_info zqtx_free \
         zqtx_encode_options_init_version zqtx_decode_options_init_version; do
  echo "$exported" | grep -qx "$f" || fail "$f is not exported"
done
"$PREFIX/bin/zqtx" -h >/dev/null || fail "the installed zqtx does not run"
# The programs sit together in BUILD/bin, and installed in PREFIX/bin, where
# PATH finds them as the README says.
programs="zqtx"
for p in czqtx dzqtx zqtxinfo; do [ ! -e "$BUILD/bin/$p" ] || programs="$programs $p"; done
for p in $programs; do
  [ -x "$BUILD/bin/$p" ] || fail "$p is not in $BUILD/bin"
  [ -x "$PREFIX/bin/$p" ] || fail "$p is not installed in bin/"
  (PATH="$PREFIX/bin:$PATH" "$p" -h >/dev/null) || fail "$p from PATH does not run"
done
echo "programs in bin/ of the build and of the prefix: $programs"
echo "files, SONAME and the $(echo "$exported" | wc -l) exported zqtx_ symbols are in order"

# Runs a build of the example; its file must decode with the installed zqtx.
check_example() {
  local exe=$1 what=$2
  "$exe" "$WORK/out.zqtx" || fail "$what: the example failed"
  "$PREFIX/bin/zqtx" -d "$WORK/out.zqtx" "$WORK/out.tga" >/dev/null || fail "$what: its file does not decode"
  rm -f "$WORK/out.zqtx" "$WORK/out.tga"
  echo "$what: ok"
}

# ---- pkg-config ------------------------------------------------------------------
export PKG_CONFIG_PATH=$(dirname "$pc")
[ "$(pkg-config --modversion zqtx)" = 1.0.0 ] || fail "pkg-config version"
step "cc simple.c \$(pkg-config --cflags --libs zqtx)"
cc -std=c99 -Wall -Wextra -Werror "$ROOT/examples/simple.c" $(pkg-config --cflags --libs zqtx) \
  -o "$WORK/simple_pc"
readelf -d "$WORK/simple_pc" | grep -q 'NEEDED.*libzqtx.so.1' || fail "not linked to libzqtx.so.1"
LD_LIBRARY_PATH=$libdir check_example "$WORK/simple_pc" "pkg-config, shared"
step "cc simple.c \$(pkg-config --static ...) against libzqtx.a"
cc -std=c99 -Wall -Wextra -Werror "$ROOT/examples/simple.c" $(pkg-config --cflags zqtx) \
  $(pkg-config --static --libs zqtx | sed 's/-lzqtx\b/-l:libzqtx.a/') -o "$WORK/simple_pc_static"
! readelf -d "$WORK/simple_pc_static" | grep -q 'libzqtx' || fail "the static build needs libzqtx.so"
check_example "$WORK/simple_pc_static" "pkg-config, static"

# ---- The static library's names -------------------------------------------------
# A program linked with libzqtx.a sees the zqtx_ calls and nothing else: no
# name of the codec's insides and no copy of the C++ runtime's templates can
# meet one of the program's own.
step "nm -g --defined-only libzqtx.a"
static_names=$(nm -g --defined-only "$libdir/libzqtx.a" | awk 'NF == 3 {print $3}' | sort -u)
static_others=$(echo "$static_names" | grep -v '^zqtx_' || true)
[ -z "$static_others" ] || fail "libzqtx.a defines names beyond zqtx_: $(echo $static_others | head -c 300)"
echo "$static_names" | grep -qx zqtx_encode_rgba || fail "libzqtx.a does not define zqtx_encode_rgba"
echo "libzqtx.a: $(echo "$static_names" | wc -l) global names, all zqtx_"
# Names the codec uses inside, defined again by the program (C), and the
# same C++ runtime templates instantiated by a C++ part of it.
cat > "$WORK/clash.c" <<'C'
int clc = 7, dct_pairs_fit = 7;
void Image_SplitPixels(void) {}
void DCT_TransBlock(void) {}
int clash_cxx(void);
int main_example(int argc, char **argv);
int main(int argc, char **argv) {
  if (clc != 7 || dct_pairs_fit != 7 || clash_cxx() != 0) return 1;
  return main_example(argc, argv);
}
C
cat > "$WORK/clash_cxx.cc" <<'CXX'
#include <thread>
#include <vector>
extern "C" int clash_cxx() {
  std::vector<int> v;
  std::thread t([&v] { for (int i = 0; i < 1000; i++) v.push_back(i); });
  t.join();
  return v.size() == 1000 ? 0 : 1;
}
CXX
sed 's/^int main(/int main_example(/' "$ROOT/examples/simple.c" > "$WORK/simple_lib.c"
grep -q '^int main_example(' "$WORK/simple_lib.c" || fail "examples/simple.c has no main to rename"
step "a program that defines the codec's inner names, linked with libzqtx.a"
cc -std=c99 -c "$WORK/clash.c" $(pkg-config --cflags zqtx) -o "$WORK/clash.o"
cc -std=c99 -c "$WORK/simple_lib.c" $(pkg-config --cflags zqtx) -o "$WORK/simple_lib.o"
c++ -std=c++17 -c "$WORK/clash_cxx.cc" -o "$WORK/clash_cxx.o"
c++ "$WORK/clash.o" "$WORK/simple_lib.o" "$WORK/clash_cxx.o" \
  $(pkg-config --static --libs zqtx | sed 's/-lzqtx\b/-l:libzqtx.a/') -o "$WORK/clash" \
  || fail "a program with names of the codec's insides does not link with libzqtx.a"
check_example "$WORK/clash" "inner names defined by the program"

# ---- find_package ------------------------------------------------------------------
# A project in C alone links the static library with the C linker: the
# package must name the C++ runtime and the thread library for it.
mkdir -p "$WORK/consumer"
cp "$ROOT/examples/simple.c" "$WORK/consumer/"
for languages in "C" "C CXX"; do
  cat > "$WORK/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(consumer $languages)
find_package(zqtx 1.0 REQUIRED)
add_executable(simple_shared simple.c)
target_link_libraries(simple_shared PRIVATE zqtx::zqtx)
add_executable(simple_static simple.c)
target_link_libraries(simple_static PRIVATE zqtx::zqtx_static)
CMAKE
  step "find_package(zqtx) from $PREFIX in project(consumer $languages)"
  rm -rf "$WORK/consumer/build"
  cmake -S "$WORK/consumer" -B "$WORK/consumer/build" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
  cmake --build "$WORK/consumer/build" --parallel 4 >"$WORK/consumer.log" 2>&1 \
    || { tail -n 20 "$WORK/consumer.log"; fail "project(consumer $languages) does not link"; }
  ! readelf -d "$WORK/consumer/build/simple_static" | grep -q 'libzqtx' \
    || fail "zqtx::zqtx_static needs libzqtx.so"
  check_example "$WORK/consumer/build/simple_shared" "find_package, zqtx::zqtx, $languages"
  check_example "$WORK/consumer/build/simple_static" "find_package, zqtx::zqtx_static, $languages"
done
# A major version this tree is not.
cat > "$WORK/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer2 C)
find_package(zqtx 2 QUIET)
if(zqtx_FOUND)
  message(FATAL_ERROR "zqtx 1.0.0 accepted for version 2")
endif()
CMAKE
cmake -S "$WORK/consumer" -B "$WORK/consumer/build2" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null \
  || fail "find_package(zqtx 2) found this tree"
echo "find_package(zqtx 2): refused"

# ---- Subproject --------------------------------------------------------------------
mkdir -p "$WORK/parent"
cp "$ROOT/examples/simple.c" "$WORK/parent/"
cat > "$WORK/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(parent C CXX)
add_subdirectory("$ROOT" zqtx)
add_executable(app simple.c)
target_link_libraries(app PRIVATE zqtx::zqtx)
add_executable(app_static simple.c)
target_link_libraries(app_static PRIVATE zqtx::zqtx_static)
CMAKE
step "add_subdirectory(zqtx), GoogleTest made unavailable"
cmake -S "$WORK/parent" -B "$WORK/parent/build" --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null \
  || fail "the subproject needs GoogleTest"
targets=$(cmake --build "$WORK/parent/build" --target help)
! echo "$targets" | grep -qE 'zqtx_tests|zqtx_example_simple|install' || fail "tests, examples or install rules in a subproject"
log=$(cmake --build "$WORK/parent/build" --parallel 4 --verbose)
app_compile=$(echo "$log" | grep -E '[-]c .*parent/simple\.c' || true)
[ -n "$app_compile" ] || fail "no compile line for the parent's own source"
! echo "$app_compile" | grep -qE -- '-ffp-contract|-Wextra|-fvisibility|-std=' || fail "zqtx's flags reached the parent: $app_compile"
check_example "$WORK/parent/build/app" "add_subdirectory"
# The static target gives its consumers the public header's folder alone.
static_compile=$(echo "$log" | grep -E '[-]c .*parent/simple\.c' | grep -F 'app_static' || true)
[ -n "$static_compile" ] || fail "no compile line for the static consumer"
! echo "$static_compile" | grep -qE -- "-I *$ROOT/src( |\$)|-I *$ROOT( |\$)|-isystem *$ROOT/src|-isystem *$ROOT( |\$)" \
  || fail "zqtx::zqtx_static puts the sources on the consumer's include path: $static_compile"
check_example "$WORK/parent/build/app_static" "add_subdirectory, zqtx::zqtx_static"

# ---- Without GoogleTest ---------------------------------------------------------------
# The whole tree configures without it, says so in one line, and keeps every
# target but the C++ tests.
step "configure the tree with GoogleTest made unavailable"
out=$(cmake -S "$ROOT" -B "$WORK/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZQTX_BUILD_PYTHON=OFF 2>&1) \
  || { echo "$out" | tail -n 20; fail "configure stops without GoogleTest"; }
[ "$(echo "$out" | grep -ci 'googletest')" = 1 ] || fail "not one line about GoogleTest: $(echo "$out" | grep -i googletest)"
echo "$out" | grep -i googletest
targets=$(cmake --build "$WORK/no-gtest" --target help)
for t in zqtx czqtx dzqtx zqtxinfo zqtx_shared zqtxcodec zqtx_example_simple; do
  echo "$targets" | grep -qw "$t" || fail "no target $t without GoogleTest"
done
! echo "$targets" | grep -qE 'zqtx_tests|zqtx_picture_tests' || fail "test targets without GoogleTest"
echo "without GoogleTest: every program and library target, no test target"

echo "install: all checks passed"
