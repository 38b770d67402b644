#!/usr/bin/env bash
# Runs the application tallowmere against the emulated line-scan camera: sets up
# and builds, starts the camera on loopback inside a private network namespace
# (no packet leaves the machine), points VYX at the build's rookwell.cti alone and
# starts tallowmere in the foreground on the caller's display. The camera stops
# when the program ends.
#
#   scripts/tallowmere.sh [tallowmere arguments]
#
# Environment: BUILD_DIR (default ./build), MAIN_SKIP_SETUP=1 to use the build as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
camera_ip=127.0.0.2

. "$here/scripts/emulated-camera.sh"
if [ "${TALLOWMERE_NETNS:-}" != 1 ]; then
  [ "${MAIN_SKIP_SETUP:-0}" = 1 ] || "$here/scripts/setup.sh"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "tallowmere: no display (DISPLAY or WAYLAND_DISPLAY) to show the window on" >&2
    exit 1
  fi
fi
# The display's socket is a file, so the program reaches it from the new namespace.
enter_private_network TALLOWMERE_NETNS "$0" "$@"

bin=$BUILD_DIR/bin
for f in gev-emulator tallowmere rookwell.cti libVYX.so; do
  [ -e "$bin/$f" ] || { echo "tallowmere: $bin/$f missing; build first (scripts/setup.sh)" >&2; exit 1; }
done
start_emulated_camera "$bin" "$camera_ip" tallowmere
echo "tallowmere: Discovery finds the camera"

status=0
"$bin/tallowmere" "$@" || status=$?
exit "$status"
