# Sourced by scripts/benchmoor.sh and scripts/tallowmere.sh: the emulated line-scan camera on
# loopback inside a private network namespace (no packet leaves the machine), and VYX
# pointed at the build's rookwell.cti alone.

# Re-runs the calling script in a network namespace of its own with only loopback,
# unless the variable named by $1 is already 1 there. Usage: enter_private_network VAR "$0" "$@".
enter_private_network() {
  local marker=$1
  shift
  [ "${!marker:-}" = 1 ] && return 0
  local ns
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  exec env "$marker=1" "${ns[@]}" "$@"
}

# Starts gev-emulator from $1 (the build's bin folder) on $2 with the further emulator
# arguments; sets `stage` (a temporary folder) and `emu` (the camera's pid) and stops
# the camera and removes the folder when the script exits. The name $3 prefixes messages.
start_emulated_camera() {
  local bin=$1 camera_ip=$2 name=$3
  shift 3
  ip link set lo up
  ip addr add "$camera_ip/8" dev lo 2>/dev/null || true
  stage=$(mktemp -d)
  emu=
  trap cleanup_emulated_camera EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # rookwell.cti alone in its folder (VYX searches folders recursively, and the
  # build's program folder also holds the test producers); the adapter list names
  # loopback, and discovery asks the camera's address directly.
  # The producer finds its libraries beside itself ($ORIGIN, taken from the path it was
  # loaded by), so they are linked there too; VYX only looks at .cti files.
  mkdir "$stage/producers"
  ln -s "$(realpath "$bin/rookwell.cti")" "$stage/producers/rookwell.cti"
  local lib
  for lib in "$bin"/*.so "$bin"/*.so.*; do
    [ -f "$lib" ] && ln -s "$(realpath "$lib")" "$stage/producers/"
  done
  printf 'lo\n' >"$stage/adapters.txt"
  export GENICAM_GENTL64_PATH=$stage/producers
  export BRINDLE_ADAPTER_LIST_FILE=$stage/adapters.txt
  export CORSIVANE_DISCOVERY_TARGETS=$camera_ip
  export CORSIVANE_ADAPTERS=lo

  "$bin/gev-emulator" --ip "$camera_ip" --serial 40001 --width 4096 --height 64 "$@" \
    >"$stage/camera.log" 2>&1 &
  emu=$!
  for _ in $(seq 100); do grep -q ready "$stage/camera.log" && break; sleep 0.05; done
  if ! grep -q ready "$stage/camera.log"; then
    echo "$name: the emulated camera did not start:" >&2
    cat "$stage/camera.log" >&2
    exit 1
  fi
  echo "$name: emulated camera $(grep -o 'serial [^ ]*' "$stage/camera.log") on $camera_ip" \
    "(loopback, private network namespace)"
}

stop_emulated_camera() {
  if [ -n "${emu:-}" ]; then
    kill -TERM "$emu" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$emu" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$emu" 2>/dev/null || true
    wait "$emu" 2>/dev/null || true
    emu=
  fi
}

cleanup_emulated_camera() {
  stop_emulated_camera
  [ -n "${stage:-}" ] && rm -rf "$stage"
}
