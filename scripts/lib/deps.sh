#!/usr/bin/env bash
# Cross-builds libjpeg-turbo for one target from Debian's source package into
# build/deps/TARGET (a prefix that find_package(JPEG) finds). Skips what is done.
set -euo pipefail
target=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$root/build/deps
prefix=$deps/$target
[ -f "$prefix/.done" ] && exit 0

src=$(ls -d "$deps"/src/libjpeg-turbo-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$src" ]; then
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -q libjpeg-turbo >/dev/null 2>&1) || {
    echo "deps: 'apt-get source libjpeg-turbo' failed (is there a deb-src entry? run scripts/setup)" >&2; exit 1; }
  src=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n 1)
fi

echo "deps: building libjpeg-turbo for $target"
rm -rf "$deps/build-$target"
cmake -S "$src" -B "$deps/build-$target" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$target.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="-ffunction-sections -fdata-sections" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_ARITH_ENC=OFF -DWITH_JAVA=OFF >"$deps/build-$target.log" 2>&1 \
  && cmake --build "$deps/build-$target" --target install >>"$deps/build-$target.log" 2>&1 \
  || { echo "deps: libjpeg-turbo build for $target failed, see $deps/build-$target.log" >&2; tail -n 20 "$deps/build-$target.log" >&2; exit 1; }
touch "$prefix/.done"
