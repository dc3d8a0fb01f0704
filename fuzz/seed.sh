#!/usr/bin/env bash
# Fills the fuzz corpora of a fuzz build: fuzz/corpus/<target>.tar.xz as kept in the repository,
# plus seeds made by the build: the written MOD and S3M fixtures, the intro's module, the
# fixture module, the star object, and program tails built from them.
# Usage: fuzz/seed.sh BUILD_DIR   (corpora land in BUILD_DIR/fuzz/corpus/<target>)
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
build=$1
out=$build/fuzz/corpus
mkdir -p "$out"/{mod,s3m,star,intro}
for t in mod s3m star intro; do
  [ -f "$src/corpus/$t.tar.xz" ] && tar xJf "$src/corpus/$t.tar.xz" -C "$out/$t"
done
gen=$(mktemp -d)
trap 'rm -rf "$gen"' EXIT
"$build/fuzz/snowstar-fuzz-seeds" "$gen"
cp "$gen"/mod/* "$out/mod/"
cp "$gen"/s3m/* "$out/s3m/"
cp "$build/assets/snowstar.mod" "$out/mod/intro.mod"
cp "$build/assets/fixture.mod" "$out/mod/fixture.mod"
cp "$build/assets/star.bin" "$out/star/star.bin"
# An intro input is the tail followed by the star object's position within it (32-bit LE).
tail_seed() {
  local module=$1 name=$2
  local size
  size=$(stat -c %s "$module")
  { cat "$module" "$build/assets/star.bin" "$src/../assets/tail.txt"
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $(((size >> 8) & 255)) \
              $(((size >> 16) & 255)) $(((size >> 24) & 255)))"; } >"$out/intro/$name"
}
tail_seed "$build/assets/snowstar.mod" show.tail
tail_seed "$build/assets/fixture.mod" fixture.tail
tail_seed "$gen/s3m/seed-0.s3m" s3m.tail
# XM seeds from the XM writer (fuzz/xm_seeds.cpp).
mkdir -p "$out/xm"
[ -f "$src/corpus/xm.tar.xz" ] && tar xJf "$src/corpus/xm.tar.xz" -C "$out/xm"
"$build/fuzz/snowstar-fuzz-xm-seeds" "$gen"
cp "$gen"/xm/* "$out/xm/"
# IT seeds from the IT writer (fuzz/it_seeds.cpp).
mkdir -p "$out/it"
[ -f "$src/corpus/it.tar.xz" ] && tar xJf "$src/corpus/it.tar.xz" -C "$out/it"
"$build/fuzz/snowstar-fuzz-it-seeds" "$gen"
cp "$gen"/it/* "$out/it/"
