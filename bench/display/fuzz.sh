#!/usr/bin/env bash
# Builds the TIFF reader fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it for a bounded time. Not part of the
# test run. Needs a configured build (for the log and os libraries).
#
#   bench/display/fuzz.sh [seconds]   (default 60; work folder: $BUILD_DIR/tiff-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$here/build}
work=$build/tiff-fuzz
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --build "$build" --target brindle_log brindle_os >/dev/null
mkdir -p "$work/corpus"
d=$here/app/display
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
  -I"$d/include" -I"$d/formats/include" -I"$here/model/include" -I"$here/vyx/api/include" \
  -I"$here/platform/log/include" -I"$here/platform/os/include" $(pkg-config --cflags Qt6Gui libtiff-4) \
  "$here/bench/display/fuzz/tiff_fuzz.cpp" "$d/src/TiffImageContainer.cpp" "$d/src/TiffLayout.cpp" \
  "$d/src/ImgFileUtil.cpp" "$d/formats/src/PixelFormatTables.cpp" "$d/formats/src/ShaderSources.cpp" \
  -L"$build/bin" -Wl,-rpath,"$build/bin" -lbrindle_log -lbrindle_os $(pkg-config --libs Qt6Gui libtiff-4) \
  -o "$work/tiff_fuzz"
# Seed: a small image as the application writes it.
printf 'II*\x00\x08\x00\x00\x00\x08\x00\x00\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x02\x01\x03\x00\x01\x00\x00\x00\x10\x00\x00\x00\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x11\x01\x04\x00\x01\x00\x00\x00\x6e\x00\x00\x00\x15\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x17\x01\x04\x00\x01\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00' > "$work/corpus/mono16"
"$work/tiff_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -print_final_stats=1 "$work/corpus"
