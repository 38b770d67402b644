#!/usr/bin/env bash
# Sets up, builds and runs the suite's main job: the emulated line-scan camera
# streams into our GigE Vision receiver and into Aravis's, inside a private
# network namespace (no packet leaves the machine), and the figures are printed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/bench/gev/stream_bench.sh" "${MAIN_SECONDS:-3}"
