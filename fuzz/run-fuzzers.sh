#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for 60 seconds (CI) or as long as
# asked, from the seed corpus: every reader fixture and every kept finding,
# each followed by the option bytes the readers' targets read from the end of
# their input, a few transfer cases for the transfer target and a few
# pictures for the writers' round-trip target. Exits non-zero
# on any crash, leak, timeout or sanitizer report; the failing input is left
# in the build folder's artifacts-<target>/ (keep it in
# tests/data/readers/crashes/ so the reader tests replay it).
#
# Usage: run-fuzzers.sh [SECONDS [TARGET...]]  e.g. run-fuzzers.sh 1800 for a
# half-hour run of each target by hand, run-fuzzers.sh 600 qv_transfer_fuzzer
# for one target.
# Environment: QV_FUZZ_BUILD_DIR (default: build-fuzz in the source tree, so
# each checkout builds apart), QV_FUZZ_SECONDS (default 60; the first
# argument wins over it), QV_FUZZ_JOBS (build jobs, default 2).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-${QV_FUZZ_SECONDS:-60}}
jobs=${QV_FUZZ_JOBS:-2}
all_targets="qv_decode_image_fuzzer qv_load_surface_fuzzer qv_transfer_fuzzer qv_write_read_fuzzer qv_png_differential_fuzzer"
if [ $# -gt 1 ]; then
  shift
  targets=$*
else
  targets=$all_targets
fi
case $seconds in
  ''|*[!0-9]*) echo "run-fuzzers: SECONDS must be a whole number" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_FUZZERS=ON \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF -DQV_BUILD_VIEWER=OFF -DQV_BUILD_TOOLS=OFF >/dev/null
status=0
for target in $targets; do
  if ! cmake --build "$build" --target help | grep -q "$target"; then
    echo "run-fuzzers: $target is not configured" >&2
    continue
  fi
  if ! cmake --build "$build" --target "$target" -j"$jobs"; then
    echo "run-fuzzers: $target FAILED to build" >&2
    status=1
  fi
done

# Seeds: the fixtures, each with the option bytes appended in a few variants.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/decode" "$seeds/surface" "$seeds/transfer" "$seeds/write" "$seeds/png"
n=0
for f in "$root"/tests/data/readers/*/* "$root"/tests/data/image/png/*.png; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.py|*.expect) continue ;; esac
  n=$((n + 1))
  for opt in 0 1 2; do
    { cat "$f"; printf "\\00$opt"; } > "$seeds/decode/$n-$opt"
  done
  { cat "$f"; printf '\000\000\000'; } > "$seeds/surface/$n-0"
  { cat "$f"; printf '\003\005\001'; } > "$seeds/surface/$n-1"
done

# PNG files for the differential target, each with its option byte (bit 0:
# describe only, bit 1: set the CRCs right).
for f in "$root"/tests/data/image/png/*.png "$root"/tests/data/readers/src/*.png; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  for opt in 0 1 2 3; do
    { cat "$f"; printf "\\00$opt"; } > "$seeds/png/$n-$opt"
  done
done
# The differential target's own findings carry their option byte already.
for f in "$root"/tests/data/image/png_findings/*; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  cp "$f" "$seeds/png/$n"
done

# Transfer cases: 24 option bytes (formats, sizes, rectangles, pitch, filter,
# colour key, palettes) and some pixel bytes taken from a fixture.
pixels="$root/tests/data/readers/bmp/rgb24.bmp"
i=0
while [ $i -lt 24 ]; do
  options=""
  for k in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23; do
    options="$options$(printf '\\%03o' $(( (i * 37 + k * (i + 3) * 11) % 256 )))"
  done
  { printf "$options"; head -c $((64 + i * 40)) "$pixels"; } > "$seeds/transfer/$i"
  i=$((i + 1))
done

# Write cases: 8 option bytes (container, format, size, faces or slices,
# levels, row padding, a broken chain) and some pixel bytes.
i=0
while [ $i -lt 48 ]; do
  options="$(printf '\\%03o\\%03o' $((i % 256)) $((i * 7 % 256)))"
  for k in 2 3 4 5 6 7; do
    options="$options$(printf '\\%03o' $(( (i * 53 + k * (i + 5) * 29) % 256 )))"
  done
  { printf "$options"; head -c $((32 + i * 16)) "$pixels"; } > "$seeds/write/$i"
  i=$((i + 1))
done

run() {
  name=$1
  seedset=$2
  dictionary=$3
  case " $targets " in *" $name "*) ;; *) return 0 ;; esac
  binary=$build/fuzz/$name
  if [ ! -x "$binary" ]; then
    echo "run-fuzzers: $name was not built, skipped" >&2
    return 0
  fi
  corpus=$build/corpus-$name
  artifacts=$build/artifacts-$name
  mkdir -p "$corpus" "$artifacts"
  echo "run-fuzzers: $name for $seconds s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
         ${dictionary:+-dict="$dictionary"} -artifact_prefix="$artifacts/" "$corpus" "$seedset"; then
    echo "run-fuzzers: $name FAILED; inputs in $artifacts" >&2
    status=1
  fi
}
run qv_decode_image_fuzzer "$seeds/decode" "$root/fuzz/image.dict"
run qv_load_surface_fuzzer "$seeds/surface" "$root/fuzz/image.dict"
run qv_transfer_fuzzer "$seeds/transfer" ""
run qv_write_read_fuzzer "$seeds/write" ""
run qv_png_differential_fuzzer "$seeds/png" "$root/fuzz/image.dict"
exit $status
