#!/usr/bin/env bash
# Builds the Windows x64 zip on Debian with mingw-w64:
#   scripts/windows.sh [--no-zip]
# Installs what it needs (the mingw-w64 posix toolchain, zlib for mingw, nasm, wine),
# cross-builds the libraries Debian has no mingw package of (SDL2, libpng, FLAC, soxr,
# libebur128, GoogleTest for the tests) from Debian's own source packages, builds the
# three programs and writes build-windows/snowstar-VERSION-windows-x64.zip. All lives under
# build-windows/: the sources and the libraries are kept there between runs and built
# again only when Debian's version of a package changes.
# Environment: JOBS (parallel jobs, default 8), SNOWSTAR_WINDOWS_DIR (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

case "${1:-}" in
  -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
make_zip=1
[ "${1:-}" = "--no-zip" ] && make_zip=0

jobs=${JOBS:-8}
out=${SNOWSTAR_WINDOWS_DIR:-$top/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
triplet=x86_64-w64-mingw32
toolchain=$top/packaging/windows/mingw-w64.cmake
prefix=$out/deps      # the cross-built libraries, installed
srcdir=$out/src       # Debian's source packages, unpacked

say() { echo "snowstar: $*"; }

# What the build needs from Debian. The native tools (the show's data, the music, the
# tail) are built by a native build of the same tree, so the native packages too.
scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
  libz-mingw-w64-dev nasm dpkg-dev zip wine wine64 googletest console-data

# The posix thread model: std::thread and std::mutex need it.
for tool in gcc g++; do
  if ! command -v $triplet-$tool-posix >/dev/null; then
    echo "snowstar: $triplet-$tool-posix is missing" >&2; exit 1
  fi
done

# Source packages come through apt's own lists: when no deb-src line is configured, one
# is added for the mirrors already configured (same URIs, suites and components).
src_list=/etc/apt/sources.list.d/snowstar-deb-src.sources
have_deb_src() {
  grep -rqsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list \
    /etc/apt/sources.list.d/ 2>/dev/null
}
add_deb_src() {
  local tmp
  tmp=$(mktemp)
  {
    # deb822 files: every stanza whose types have "deb", again as "deb-src".
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk 'BEGIN { RS=""; ORS="\n\n" }
           /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
    # One-line lists: each "deb" line, again as "deb-src", in deb822 form.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk '$1 == "deb" {
             i = 2; opts = ""
             if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
             signed = ""
             if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
             for (j = i + 2; j <= NF; j++) printf " %s", $j
             printf "\n"
             if (signed != "") printf "Signed-By: %s\n", signed
             printf "\n" }' "$f"
    done
  } >"$tmp"
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "snowstar: no apt source to take deb-src lines from; add one, then try again" >&2
    exit 1
  fi
  say "no deb-src line in apt's sources: adding $src_list for the configured mirrors"
  if [ "$(id -u)" -eq 0 ]; then
    install -m 644 "$tmp" "$src_list" && apt-get update -qq
  else
    sudo install -m 644 "$tmp" "$src_list" && sudo apt-get update -qq
  fi
  rm -f "$tmp"
}
have_deb_src || add_deb_src

# The version apt would fetch of a source package.
src_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}

# fetch PACKAGE: unpacks Debian's source of PACKAGE under src/ (once per version) and
# prints its folder.
fetch() {
  local pkg=$1 version dir
  version=$(src_version "$pkg")
  [ -n "$version" ] || { echo "snowstar: apt has no source package $pkg" >&2; exit 1; }
  dir=$srcdir/$pkg-${version//[:~]/_}
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$srcdir/$pkg.tmp"
    mkdir -p "$srcdir/$pkg.tmp"
    say "$pkg: fetching Debian's source $version" >&2
    (cd "$srcdir/$pkg.tmp" && apt-get source -qq --only-source "$pkg=$version") \
      >"$srcdir/$pkg.log" 2>&1 || { tail -n 20 "$srcdir/$pkg.log" >&2; exit 1; }
    local unpacked
    unpacked=$(find "$srcdir/$pkg.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$unpacked" ] || { echo "snowstar: apt-get source $pkg unpacked nothing" >&2; exit 1; }
    mv "$unpacked" "$dir"
    rm -rf "$srcdir/$pkg.tmp"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# cmake_lib NAME SOURCE_DIR [CMAKE ARGS...]: configures, builds and installs a library into
# deps/ unless the same source was built already.
cmake_lib() {
  local name=$1 src=$2
  shift 2
  local stamp=$prefix/.built-$name key
  key="$(basename "$src") $*"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    say "$name: cached ($(basename "$src"))"
    return
  fi
  say "$name: cross-building $(basename "$src")"
  local b=$out/libbuild/$name
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF "$@" >"$b.log" 2>&1 \
    || { tail -n 40 "$b.log"; exit 1; }
  cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { tail -n 40 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 40 "$b.log"; exit 1; }
  echo "$key" >"$stamp"
}

mkdir -p "$prefix" "$srcdir" "$out/libbuild"

sdl_src=$(fetch libsdl2)
png_src=$(fetch libpng1.6)
flac_src=$(fetch flac)
soxr_src=$(fetch libsoxr)
ebur128_src=$(fetch libebur128)

# SDL2 as a DLL (snowstar-play opens it only to play live); everything else static.
cmake_lib sdl2 "$sdl_src" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF
cmake_lib png "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON
cmake_lib flac "$flac_src" -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF \
  -DWITH_STACK_PROTECTOR=OFF
cmake_lib soxr "$soxr_src" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF -DBUILD_EXAMPLES=OFF \
  -DWITH_LSR_BINDINGS=OFF -DWITH_VR32=OFF
# soxr installs no pkg-config file on Windows, and FLAC's says nothing of its static form.
soxr_version=$(sed -n 's/^#define SOXR_THIS_VERSION_STR *"\(.*\)"/\1/p' "$prefix/include/soxr.h")
printf '%s\n' "prefix=$prefix" "Name: soxr" "Description: sample-rate conversion" \
  "Version: ${soxr_version:-0}" "Libs: -L\${prefix}/lib -lsoxr" "Cflags: -I\${prefix}/include" \
  >"$prefix/lib/pkgconfig/soxr.pc"
sed -i 's/^Cflags: -I${includedir}$/Cflags: -I${includedir} -DFLAC__NO_DLL/' \
  "$prefix/lib/pkgconfig/flac.pc"
cmake_lib ebur128 "$ebur128_src" -DBUILD_SHARED_LIBS=OFF -DENABLE_INTERNAL_QUEUE_H=ON
# GoogleTest for the tests that run under wine: Debian's source of it, as installed.
cmake_lib googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

# FFmpeg's headers, for the film writer's declarations (films are left out of the Windows
# build: FFmpeg is not cross-built, and the capture says so when asked for one).
mkdir -p "$prefix/include"
for lib in libavcodec libavformat libavutil; do
  [ -d "$prefix/include/$lib" ] || cp -r "/usr/include/$(gcc -dumpmachine)/$lib" "$prefix/include/"
done

# The tools that turn assets into code and data run here: a native build of the same tree.
native=$out/native
say "native tools"
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNOWSTAR_TESTS=OFF \
      -DSNOWSTAR_SDL=OFF -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON >"$native.log" 2>&1 \
  || { tail -n 40 "$native.log"; exit 1; }
cmake --build "$native" -j "$jobs" --target snowstar_host_tools >>"$native.log" 2>&1 \
  || { tail -n 40 "$native.log"; exit 1; }

# The programs, and the tests that run under wine.
build=$out/build
say "the programs for Windows"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DSNOWSTAR_HOST_TOOLS="$native" -DSNOWSTAR_TESTS=ON \
      -DSNOWSTAR_WERROR=ON -DSNOWSTAR_FONT=/usr/share/consolefonts/default8x16.psf.gz \
      >"$build.log" 2>&1 || { tail -n 60 "$build.log"; exit 1; }
cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 60 "$build.log"; exit 1; }

[ "$make_zip" -eq 1 ] || exit 0

version=$(sed -n 's/^project(Snowstar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=snowstar-$version-windows-x64
stage=$out/zip/$name
rm -rf "$out/zip"
mkdir -p "$stage/licences"
cp "$build/host/sdl/snowstar.exe" "$build/apps/play/snowstar-play.exe" \
   "$build/apps/capture/snowstar-capture.exe" "$prefix/bin/SDL2.dll" "$stage/"
# snowstar-play.exe and the DLL carry no tail: their symbol tables can go.
$triplet-strip --strip-unneeded "$stage/snowstar-play.exe" "$stage/SDL2.dll"
# Any DLL the programs still import beyond Windows' own comes along (none, when the
# runtime is linked statically: checked here).
for exe in "$stage"/*.exe "$stage"/*.dll; do
  $triplet-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }'
done | sort -u >"$out/imports.txt"
while read -r dll; do
  case "${dll,,}" in
    sdl2.dll|kernel32.dll|user32.dll|gdi32.dll|winmm.dll|imm32.dll|ole32.dll|oleaut32.dll|\
    version.dll|advapi32.dll|setupapi.dll|shell32.dll|msvcrt.dll|ws2_32.dll|bcrypt.dll|\
    api-ms-win-*|ucrtbase.dll|shlwapi.dll|dinput8.dll|dxgi.dll|d3d9.dll|hid.dll) ;;
    *) echo "snowstar: the programs import $dll, which the zip would lack" >&2; exit 1 ;;
  esac
done <"$out/imports.txt"
sed "s/@VERSION@/$version/g" packaging/windows/README.txt | sed 's/$/\r/' >"$stage/README.txt"
cp LICENSE "$stage/licences/snowstar.txt"
cp "$sdl_src/LICENSE.txt" "$stage/licences/SDL2.txt"
cp "$png_src/LICENSE" "$stage/licences/libpng.txt"
cat "$flac_src/COPYING.Xiph" >"$stage/licences/FLAC.txt"
cp "$soxr_src/COPYING.LGPL" "$stage/licences/soxr.txt"
cp "$ebur128_src/COPYING" "$stage/licences/libebur128.txt"
cp /usr/share/doc/console-data/copyright "$stage/licences/console-font.txt"
cp /usr/share/common-licenses/GPL-2 "$stage/licences/GPL-2.txt"
zlib_copyright=/usr/share/doc/libz-mingw-w64-dev/copyright
[ -f "$zlib_copyright" ] && cp "$zlib_copyright" "$stage/licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.txt"
gcc_copyright=/usr/share/doc/gcc-mingw-w64-base/copyright
[ -f "$gcc_copyright" ] && cp "$gcc_copyright" "$stage/licences/gcc-runtime.txt"
zip="$out/$name.zip"
rm -f "$zip"
(cd "$out/zip" && zip -qr -X "$zip.tmp" "$name") && mv "$zip.tmp" "$zip"
say "wrote $zip"
