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

if [ "${TALLOWMERE_NETNS:-}" != 1 ]; then
  [ "${MAIN_SKIP_SETUP:-0}" = 1 ] || "$here/scripts/setup.sh"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "tallowmere: no display (DISPLAY or WAYLAND_DISPLAY) to show the window on" >&2
    exit 1
  fi
  # The display's socket is a file, so the program reaches it from the new namespace.
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  exec env TALLOWMERE_NETNS=1 "${ns[@]}" "$0" "$@"
fi

bin=$BUILD_DIR/bin
for f in gev-emulator tallowmere rookwell.cti libVYX.so; do
  [ -e "$bin/$f" ] || { echo "tallowmere: $bin/$f missing; build first (scripts/setup.sh)" >&2; exit 1; }
done
ip link set lo up
ip addr add "$camera_ip/8" dev lo 2>/dev/null || true

stage=$(mktemp -d)
emu=
stop_camera() {
  if [ -n "$emu" ]; then
    kill -TERM "$emu" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$emu" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$emu" 2>/dev/null || true
    wait "$emu" 2>/dev/null || true
    emu=
  fi
}
cleanup() {
  stop_camera
  rm -rf "$stage"
}
trap cleanup EXIT

# rookwell.cti alone in its folder with the libraries it finds beside itself.
mkdir "$stage/producers"
ln -s "$(realpath "$bin/rookwell.cti")" "$stage/producers/rookwell.cti"
for lib in "$bin"/*.so "$bin"/*.so.*; do
  [ -f "$lib" ] && ln -s "$(realpath "$lib")" "$stage/producers/"
done
printf 'lo\n' >"$stage/adapters.txt"
export GENICAM_GENTL64_PATH=$stage/producers
export BRINDLE_ADAPTER_LIST_FILE=$stage/adapters.txt
export CORSIVANE_DISCOVERY_TARGETS=$camera_ip
export CORSIVANE_ADAPTERS=lo

"$bin/gev-emulator" --ip "$camera_ip" --serial EMU0001 --width 4096 --height 64 >"$stage/camera.log" 2>&1 &
emu=$!
for _ in $(seq 100); do grep -q ready "$stage/camera.log" && break; sleep 0.05; done
grep -q ready "$stage/camera.log" || { echo "tallowmere: the emulated camera did not start:" >&2; cat "$stage/camera.log" >&2; exit 1; }
echo "tallowmere: emulated camera $(grep -o 'serial [^ ]*' "$stage/camera.log") on $camera_ip; Discovery finds it"

status=0
"$bin/tallowmere" "$@" || status=$?
exit "$status"
