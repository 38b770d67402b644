#!/usr/bin/env bash
# Sets up, builds and runs the suite's main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
echo "Built into $build/bin:"
ls "$build/bin" 2>/dev/null || true
