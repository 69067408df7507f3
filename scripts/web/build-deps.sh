#!/usr/bin/env bash
# Builds zlib, libpng and FreeType for WebAssembly with emcc from Debian's
# source packages, pinned below, into PREFIX (include/ and lib/). Each library
# is built once per version: a stamp in PREFIX says what is there, so a
# rebuild of the page costs nothing here.
#
#   build-deps.sh PREFIX
set -euo pipefail

ZLIB_VERSION="1:1.2.13.dfsg-1"
PNG_VERSION="1.6.39-2+deb12u5"
FREETYPE_VERSION="2.12.1+dfsg-5+deb12u4"

prefix=$(realpath -m "${1:?usage: build-deps.sh PREFIX}")
src="$prefix/src"
mkdir -p "$prefix/include" "$prefix/lib" "$src"
jobs=4
flags=(-O2)

# Fetches a source package at the pinned version; prints its unpacked folder.
fetch() {
  local name=$1 version=$2
  local here="$src/$name-${version//:/_}" dir
  dir=$(find "$here" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  if [ -z "$dir" ]; then
    rm -rf "$here"
    mkdir -p "$here"
    if ! (cd "$here" && apt-get source -qq "$name=$version" >/dev/null 2>"$src/$name.log"); then
      echo "build-deps: cannot fetch the source of $name $version (a deb-src entry: scripts/web/setup-web.sh):" >&2
      tail -n 3 "$src/$name.log" >&2
      exit 1
    fi
    dir=$(find "$here" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  fi
  echo "$dir"
}

built() { [ "$(cat "$prefix/$1.stamp" 2>/dev/null)" = "$2" ]; }

# Compiles the given C files of $dir into lib$1.a.
archive() {
  local lib=$1 dir=$2
  shift 2
  local out="$src/obj-$lib"
  rm -rf "$out" && mkdir -p "$out"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'emcc '"${flags[*]}"' -I"$1" -I"$2/include" -c "$1/$3" -o "$4/$(basename "$3" .c).o"' _ "$dir" "$prefix" {} "$out"
  rm -f "$prefix/lib/lib$lib.a"
  emar rcs "$prefix/lib/lib$lib.a" "$out"/*.o
}

if ! built zlib "$ZLIB_VERSION"; then
  dir=$(fetch zlib "$ZLIB_VERSION")
  flags=(-O2 -DZ_HAVE_UNISTD_H)
  archive z "$dir" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c \
    inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
  echo "$ZLIB_VERSION" >"$prefix/zlib.stamp"
  flags=(-O2)
fi

if ! built libpng "$PNG_VERSION"; then
  dir=$(fetch libpng1.6 "$PNG_VERSION")
  cp "$dir/scripts/pnglibconf.h.prebuilt" "$dir/pnglibconf.h"
  archive png16 "$dir" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c \
    pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c
  cp "$dir/png.h" "$dir/pngconf.h" "$dir/pnglibconf.h" "$prefix/include/"
  echo "$PNG_VERSION" >"$prefix/libpng.stamp"
fi

if ! built freetype "$FREETYPE_VERSION"; then
  dir=$(fetch freetype "$FREETYPE_VERSION")
  # Over the zlib above (its own copy would clash with it); no colour fonts.
  rm -rf "$src/freetype-build"
  emcmake cmake -S "$dir" -B "$src/freetype-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    >"$src/freetype-build.log"
  cmake --build "$src/freetype-build" -j "$jobs" >>"$src/freetype-build.log"
  cmake --install "$src/freetype-build" >>"$src/freetype-build.log"
  echo "$FREETYPE_VERSION" >"$prefix/freetype.stamp"
fi
