#!/usr/bin/env bash
# Installs the build into a scratch prefix (and once more under DESTDIR) and
# builds a small outside program against it, with CMake and with pkg-config.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fixture=$source/tests/fixtures/install/tiny.bmp
expect="2x2x24 0000ff"   # the bottom-left pixel is blue

cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR=$work/stage cmake --install "$build" --prefix /usr/local >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in include/vlqim.h lib/libvlqim.so lib/libvlqim.so.1 lib/pkgconfig/vlqim.pc \
         lib/cmake/vlqim/vlqimConfig.cmake bin/vlqim share/man/man1/vlqim.1 share/doc/vendrel/formats.md \
         share/doc/vendrel/user-guide.md share/doc/vendrel/python.md; do
  [ -e "$prefix/$f" ] || fail "missing $f"
  [ -e "$work/stage/usr/local/$f" ] || fail "missing $f under DESTDIR"
done
[ -L "$prefix/lib/libvlqim.so" ] || fail "libvlqim.so is not a symlink"
soname=$(objdump -p "$prefix/lib/libvlqim.so" | awk '/SONAME/ {print $2}')
[ "$soname" = libvlqim.so.1 ] || fail "soname is '$soname'"
if [ -e "$build/app/vendrel" ]; then
  for f in bin/vendrel share/applications/vendrel.desktop share/man/man1/vendrel.1 \
           share/icons/hicolor/scalable/apps/vendrel.svg share/icons/hicolor/48x48/apps/vendrel.png \
           share/doc/vendrel/user-guide.html; do
    [ -e "$prefix/$f" ] || fail "missing $f"
  done
  # General Help's page shows its pictures from the installed folder.
  for src in $(grep -o '<img src="[^"]*"' "$prefix/share/doc/vendrel/user-guide.html" | cut -d'"' -f2); do
    [ -f "$prefix/share/doc/vendrel/$src" ] || fail "the user guide's $src is not installed"
  done
fi

# The installed tool runs from its prefix (finds its library by rpath).
env -u LD_LIBRARY_PATH "$prefix/bin/vlqim" info "$fixture" | grep -q "width:   2" || fail "installed vlqim"

# The Python module imports from the prefix's dist-packages and finds the
# installed library by rpath.
if [ -d "$build/python/vlqim" ]; then
  modules=$(find "$prefix" -path '*dist-packages/vlqim' -type d)
  [ -n "$modules" ] || fail "missing the Python module"
  [ -n "$(find "$work/stage/usr/local" -path '*dist-packages/vlqim/__init__.py')" ] || \
    fail "missing the Python module under DESTDIR"
  picture=$(realpath "$fixture")
  out=$(cd "$work" && env -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$modules")" /usr/bin/python3 -c \
    'import sys, vlqim; p = vlqim.read(sys.argv[1]); print(p.depth, p.pixels[-1, 0].tolist(), vlqim.__file__)' "$picture")
  case $out in "24 [0, 0, 255] $prefix/"*) ;; *) fail "installed Python module printed '$out'" ;; esac
fi

# CMake package
cmake -S "$source/tests/packaging/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$work/consumer/consumer" "$fixture")
[ "$out" = "$expect" ] || fail "cmake consumer printed '$out'"

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -std=c99 -Wall -Werror -o "$work/pc-consumer" "$source/tests/packaging/consumer/main.c" \
   $(pkg-config --cflags --libs vlqim) -Wl,-rpath,"$(pkg-config --variable=libdir vlqim)"
out=$("$work/pc-consumer" "$fixture")
[ "$out" = "$expect" ] || fail "pkg-config consumer printed '$out'"
echo "install checks passed"
