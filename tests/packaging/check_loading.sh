#!/usr/bin/env bash
# The library depends on the C library alone, and loads a codec's outside
# library only when a file of that kind is read or written: a BMP written
# from a pixmap maps none of them, a JPEG maps libjpeg and no other.
set -euo pipefail
tool=$(realpath "$1") library=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
[ -n "$needed" ] || fail "no dependencies read from $library"
for name in $needed; do
  case $name in
    libc.so.*|ld-linux*.so.*) ;;
    *) fail "$library depends on $name" ;;
  esac
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 'P6\n2 2\n255\n\377\0\0\0\377\0\0\0\377\377\377\377' > in.ppm

# The outside libraries the dynamic loader opened while the tool ran.
loaded() {
  LD_DEBUG=files "$tool" convert "$@" 2>&1 >/dev/null |
    sed -n 's/.*file=\(lib[a-z0-9]*\)\.so.*/\1/p' | grep -E '^lib(jpeg|png16|z|deflate|m)$' | sort -u | tr '\n' ' ' || true
}

got=$(loaded in.ppm out.bmp)
[ -s out.bmp ] || fail "no BMP written"
[ -z "$got" ] || fail "a BMP conversion loaded: $got"
got=$(loaded in.ppm out.jpg)
[ -s out.jpg ] || fail "no JPEG written"
[ "$got" = "libjpeg " ] || fail "a JPEG conversion loaded '$got', not libjpeg alone"
echo "outside libraries loaded only when needed"
