#!/usr/bin/env bash
# CI: the Debian packages. Builds them from a scratch copy of the tree with
# dpkg-buildpackage (source and binaries), checks them with lintian, runs
# debian/tests/smoke against the packages unpacked with dpkg-deb -x, then
# installs them with apt-get in a throwaway root (an overlay over / in a
# mount namespace of its own), runs the smoke test there, purges them and
# checks that nothing they put under /usr or /etc is left. The machine is
# not changed: the .deb files, the logs and the lintian report end up in
# OUT alone.
#
#   .ci/debian.sh [OUT]      OUT: default build-debian/
#
# The copy holds the files git tracks (added ones too), as they are in the
# working tree (on a clean clone: HEAD); nothing an earlier step left.
# Needs the build dependencies of debian/control, lintian, and root for the
# installation in the throwaway root (without root it is left out, and said).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=${1:-$top/build-debian}
jobs=${JOBS:-6}

say() { echo "debian: $*"; }
fail() { echo "debian: FAIL: $*" >&2; exit 1; }

# ---- Inside the mount namespace: install, smoke test, purge, leftovers --------
if [ "${1:-}" = "--in-namespace" ]; then
  debs=$2 src=$3 scratch=$4
  mount -t tmpfs tmpfs "$scratch"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
  mount -t proc proc "$scratch/root/proc"
  mount --rbind /dev "$scratch/root/dev"
  mount --rbind /sys "$scratch/root/sys"
  mount -t tmpfs tmpfs "$scratch/root/tmp"
  mkdir -p "$scratch/root$debs" "$scratch/root$src"
  mount --bind "$debs" "$scratch/root$debs"
  mount --bind "$src" "$scratch/root$src"
  in_root() {
    chroot "$scratch/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"
  }
  packages=$(for d in "$debs"/*.deb; do dpkg-deb -f "$d" Package; done | sort -u | tr '\n' ' ')
  # The caches the triggers these packages set off rewrite (ldconfig's,
  # shared-mime-info's, gdk-pixbuf's), first rewritten by those triggers for
  # the machine as it is, and kept: after the purge they must be these again.
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  for trigger in ldconfig /usr/share/mime/packages "/usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0/loaders"; do
    in_root dpkg-trigger --no-await "$trigger"
  done
  in_root dpkg --triggers-only --pending > /dev/null
  cp -a "$scratch/upper" "$scratch/before"
  in_root apt-get install -y --no-install-recommends "$debs"/*.deb > "$debs/apt-install.log" 2>&1 ||
    { tail -30 "$debs/apt-install.log" >&2; fail "apt-get install ./*.deb"; }
  say "installed with apt-get: $packages"
  in_root "$src/debian/tests/smoke" || fail "the smoke test on the installed packages"
  # shellcheck disable=SC2086
  in_root apt-get purge -y $packages > "$debs/apt-purge.log" 2>&1 ||
    { tail -30 "$debs/apt-purge.log" >&2; fail "apt-get purge"; }
  for p in $packages; do
    ! in_root dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q . ||
      fail "$p is still known to dpkg after the purge"
  done
  # What is left in the overlay's upper layer under usr/ and etc/ must be
  # folders that were there before, or files with the bytes they had.
  left=()
  while IFS= read -r -d '' path; do
    rel=${path#"$scratch/upper"}
    was=$rel
    [ ! -e "$scratch/before$rel" ] || was=$scratch/before$rel
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      [ -d "$was" ] || left+=("$rel/")
    elif [ -c "$path" ]; then
      [ -c "$scratch/before$rel" ] || left+=("$rel (removed)")
    elif [ ! -e "$was" ] && [ ! -L "$was" ] || ! cmp -s "$path" "$was"; then
      left+=("$rel")
    fi
  done < <(find "$scratch/upper/usr" "$scratch/upper/etc" -mindepth 1 -print0 2>/dev/null)
  [ ${#left[@]} -eq 0 ] || fail "left behind or changed after the purge: ${left[*]}"
  say "purged: nothing left under /usr or /etc"
  exit 0
fi

# ---- The build -----------------------------------------------------------------
dpkg-checkbuilddeps || fail "install the build dependencies first: apt-get build-dep ./"
command -v lintian >/dev/null || fail "lintian is missing (apt-get install lintian)"
version=$(dpkg-parsechangelog -SVersion)
upstream=${version%-*}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src=$tmp/zqtx-$upstream
mkdir "$src"
git ls-files -z --cached |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -c | tar -x -C "$src"
tar -C "$tmp" --exclude="zqtx-$upstream/debian" -cJf "$tmp/zqtx_$upstream.orig.tar.xz" "zqtx-$upstream"
rm -rf "$out"
mkdir -p "$out"
say "dpkg-buildpackage -us -uc in a copy of the tree (parallel=$jobs)"
start=$(date +%s)
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) > "$out/build.log" 2>&1; then
  tail -40 "$out/build.log" >&2
  if grep -q 'dpkg-gensymbols: error' "$out/build.log"; then
    echo "debian: the library's symbols changed: after a build, run debian/update-symbols build/libzqtx.so.1, check the diff, commit" >&2
  fi
  fail "dpkg-buildpackage (the whole log: $out/build.log)"
fi
say "built in $(( $(date +%s) - start )) s; $(grep -o '[0-9]*% tests passed.*' "$out/build.log" | tail -1)"
cp "$tmp"/*.deb "$tmp"/*.changes "$tmp"/*.buildinfo "$tmp"/*.dsc "$tmp"/*.tar.* "$out/"
(cd "$out" && for d in *.deb; do printf '  %-44s %8s bytes\n' "$d" "$(stat -c %s "$d")"; done)

# ---- lintian -------------------------------------------------------------------
# No error passes; of the warnings only these, each for its reason:
#   initial-upload-closes-no-bugs: a first upload to Debian closes its ITP bug;
#     these packages are built from the project's own tree, with no such bug.
allowed_warnings="initial-upload-closes-no-bugs"
lint=(lintian --fail-on error --display-info --show-overrides)
# lintian would rather not run as root: as nobody, when it can.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chmod -R a+rX "$out"
  lint=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp "${lint[@]}")
fi
status=0
"${lint[@]}" "$out"/*.changes > "$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
count() { grep -c "^$1:" "$out/lintian.txt" || true; }
say "lintian: $(count E) errors, $(count W) warnings, $(count I) notes, $(count O) overridden"
[ "$status" -eq 0 ] || fail "lintian reports errors"
others=$(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$out/lintian.txt" | grep -vxF "$allowed_warnings" | sort -u || true)
[ -z "$others" ] || fail "lintian warnings beyond the known ones: $others"

# ---- The smoke test against the unpacked packages ------------------------------
mkdir "$tmp/unpacked"
for d in "$out"/*.deb; do dpkg-deb -x "$d" "$tmp/unpacked"; done
ZQTX_TEST_ROOT=$tmp/unpacked "$src/debian/tests/smoke" || fail "the smoke test on the unpacked packages"

# ---- apt-get install in a throwaway root -----------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  say "not root: the installation with apt-get in a throwaway root is left out"
  exit 0
fi
mkdir "$tmp/ns"
unshare --mount --propagation private -- "$0" --in-namespace "$out" "$src" "$tmp/ns"
