#!/usr/bin/env bash
# Builds the GVCP/GVSP packet fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it for a bounded time. Not part of the
# test run.
#
#   bench/gev/fuzz.sh [seconds]      (default 60; work folder: $BUILD_DIR/gev-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
work=${BUILD_DIR:-$here/build}/gev-fuzz
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ missing (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$work/corpus"
src=$here/platform/gev
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/include" -I"$here/platform/pfnc/include" "$src/fuzz/packet_fuzz.cpp" "$src/src/protocol.cpp" "$src/src/assembler.cpp" "$src/src/copy.cpp" \
  -o "$work/packet_fuzz"
# Seeds: a read-register command, a discovery acknowledge, a short frame and a packet
# ring's link frame (Ethernet, IPv4, UDP to 10.0.0.1:16384 from 10.0.0.2, a GVSP header).
printf '\x00\x42\x01\x00\x80\x00\x04\x00\x01\x00\x00\x09\x38' > "$work/corpus/readreg"
{ printf '\x00\x00\x00\x00\x03\x00\xf8\x00\x01'; head -c 248 /dev/zero; } > "$work/corpus/discovery"
printf '\x01\x10\x40\x00\x00\x2c\x00\x00\x00\x01\x01\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x08\x00\x01\x00\x00\x00\x08\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x18\x00\x00\x00\x01\x03\x00\x00\x01\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x00\x10\x00\x00\x00\x01\x02\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01' > "$work/corpus/frame"
printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x45\x00\x00\x24\x00\x00\x40\x00\x40\x11\x00\x00\x0a\x00\x00\x02\x0a\x00\x00\x01\x30\x00\x40\x00\x00\x10\x00\x00\x00\x00\x00\x01\x03\x00\x00\x01' > "$work/corpus/link"
"$work/packet_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus"
