#!/usr/bin/env bash
# Builds the GenICam description fuzzer with clang (libFuzzer + AddressSanitizer
# + UndefinedBehaviorSanitizer) over platform/genapi's sources and runs it for a
# bounded time. Not part of the test run; needs the log library of a normal
# build ($BUILD_DIR, default build/).
#
#   bench/genapi/fuzz.sh [seconds]      (default 60; work folder: $BUILD_DIR/genapi-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$here/build}
work=$build/genapi-fuzz
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ missing (scripts/setup.sh installs it)" >&2; exit 1; }
[ -e "$build/bin/libbrindle_log.so" ] || { echo "fuzz.sh: build brindle_log into $build first" >&2; exit 1; }
mkdir -p "$work/corpus"
src=$here/platform/genapi
# shellcheck disable=SC2046
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/include" -I"$here/platform/log/include" $(pkg-config --cflags aravis-0.8 libzip) \
  "$src/fuzz/description_fuzz.cpp" "$src"/src/*.cpp \
  $(pkg-config --libs aravis-0.8 libzip) -lpugixml -lz -L"$build/bin" -Wl,-rpath,"$build/bin" -lbrindle_log \
  -o "$work/description_fuzz"
# Seeds: the test descriptions, plain and zipped.
cp "$src"/tests/fixtures/*.xml "$src"/tests/fixtures/*.zip "$work/corpus/"

"$work/description_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"
