#!/usr/bin/env bash
# Streams the emulated line-scan camera at full speed into our receiver and into
# Aravis's receiver, one after the other, inside a private network namespace,
# and prints frames/s, MB/s, lost packets and CPU seconds of each, and the ratio.
#
#   bench/gev/stream_bench.sh [seconds]        (BUILD_DIR defaults to ./build)
#
# Environment: WIDTH, HEIGHT (frame size, Mono8), PACKET_SIZE, BUFFERS, RCVBUF;
# LINE_TIME (microseconds per line) paces the camera instead of full speed, to
# compare CPU per frame at one rate both receivers can hold. EMULATOR_CPUS and
# RECEIVER_CPUS (taskset lists) pin the camera and the receiver apart, so the
# sender never takes the receiver's core.
# Both receivers ask for RCVBUF bytes of socket buffer and get at most the
# system's net.core.rmem_max (bench/run raises it to RCVBUF for its run, as a
# receiver's documentation tells its users to). FORCE_RCVBUF=1 adds a run of ours that lifts the
# cap as root (SO_RCVBUFFORCE), as the client does by default; Aravis cannot.
# As root Aravis would use its packet socket, which sees nothing on loopback:
# the benchmark turns it off (ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED).
# LINK=veth puts the camera in a network namespace of its own instead, joined to
# the receiver's by a veth pair (a link-local /24 that exists only between the
# two), and adds Aravis's packet-socket receiver (aravis-packet) as a third run.
# Both namespaces and the pair go with the processes that hold them.
# Ours takes the stream off a packet ring when it may (as root); NO_RING=1 keeps it
# on its socket.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$here/build}/bin
seconds=${1:-5}
width=${WIDTH:-4096}
height=${HEIGHT:-256}
packet=${PACKET_SIZE:-8192}
buffers=${BUFFERS:-16}
rcvbuf=${RCVBUF:-67108864}
if [ -n "${LINE_TIME:-}" ]; then pace=(--line-time "$LINE_TIME"); else pace=(--unthrottled); fi
emu_pin=(); recv_pin=()
# The kernel's share of each receive path runs in softirq on the sender's and receiver's CPUs.
softirq_cpus=()
[ -z "${EMULATOR_CPUS:-}${RECEIVER_CPUS:-}" ] ||
  softirq_cpus=(--softirq-cpus "$(echo "${EMULATOR_CPUS:-},${RECEIVER_CPUS:-}" | sed 's/^,//; s/,$//')")
[ -z "${EMULATOR_CPUS:-}" ] || emu_pin=(taskset -c "$EMULATOR_CPUS")
[ -z "${RECEIVER_CPUS:-}" ] || recv_pin=(taskset -c "$RECEIVER_CPUS")

if [ "${GEV_BENCH_NETNS:-}" != 1 ]; then
  # Never on the host's network: a namespace of our own with only loopback.
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  exec env GEV_BENCH_NETNS=1 "${ns[@]}" "$0" "$@"
fi
ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
link=${LINK:-loopback}
case "$link" in
  loopback) camera_ip=127.0.0.2; adapter=lo ;;
  veth) camera_ip=169.254.77.1; adapter=gvsprx0 ;;
  *) echo "stream_bench: LINK is loopback or veth, not $link" >&2; exit 2 ;;
esac

for f in gev-emulator gev_stream_bench; do
  [ -x "$bin/$f" ] || { echo "stream_bench: $bin/$f missing; build first" >&2; exit 1; }
done

# Starts the camera as a child of this shell (its pid in $emu), on loopback or
# at the far end of a fresh veth pair, in a namespace of its own.
start_camera() {
  local log=$1
  local camera=("$bin/gev-emulator" --ip "$camera_ip" --width "$width" --height "$height" "${pace[@]}")
  if [ "$link" = loopback ]; then
    "${emu_pin[@]}" "${camera[@]}" >"$log" 2>&1 &
    emu=$!
    return
  fi
  ip link add gvsprx0 mtu 9216 type veth peer name gvsptx0 mtu 9216
  ip addr add 169.254.77.2/24 dev gvsprx0
  ip link set gvsprx0 up
  # The child waits for its end of the pair, which is moved in once its namespace exists.
  "${emu_pin[@]}" unshare -n sh -c 'for i in $(seq 250); do ip link show gvsptx0 >/dev/null 2>&1 && break; sleep 0.02; done
    ip link set lo up && ip addr add 169.254.77.1/24 dev gvsptx0 && ip link set gvsptx0 up && exec "$@"' \
    sh "${camera[@]}" >"$log" 2>&1 &
  emu=$!
  local own
  own=$(readlink /proc/self/ns/net)
  for _ in $(seq 250); do
    [ "$(readlink "/proc/$emu/ns/net" 2>/dev/null)" != "$own" ] && break
    sleep 0.02
  done
  ip link set gvsptx0 netns "$emu" || { kill "$emu"; ip link del gvsprx0; exit 1; }
}

run() {
  local receiver=$1 extra=${2:-} log emu
  log=$(mktemp)
  start_camera "$log"
  for _ in $(seq 100); do grep -q ready "$log" && break; sleep 0.05; done
  grep -q ready "$log" || { cat "$log" >&2; kill "$emu"; exit 1; }
  local line status=0
  line=$("${recv_pin[@]}" "$bin/gev_stream_bench" --receiver "$receiver" --seconds "$seconds" --packet-size "$packet" \
         --buffers "$buffers" --rcvbuf "$rcvbuf" --camera "$camera_ip" --adapter "$adapter" "${softirq_cpus[@]}" \
         --sender-pid "$emu" $extra) || status=$?
  kill -TERM "$emu" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$emu" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$emu" 2>/dev/null || true
  wait "$emu" 2>/dev/null || true
  # The pair goes with the camera's namespace; a pair left by a camera that failed early goes here.
  [ "$link" = loopback ] || ip link del gvsprx0 2>/dev/null || true
  local sent
  sent=$(grep -o 'frames [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  rm -f "$log"
  [ "$status" -eq 0 ] || { echo "stream_bench: $receiver receiver failed" >&2; exit 1; }
  echo "$line sent_frames=${sent:-?}"
}

echo "frame ${width}x${height} Mono8, packet size $packet, $buffers buffers, receive buffer $rcvbuf bytes, ${seconds}s each, camera ${pace[*]}, link $link"
ours_args=""
[ "${NO_RING:-0}" = 1 ] && ours_args=--no-ring
ours=$(run gev "$ours_args")
echo "$ours"
theirs=$(run aravis)
echo "$theirs"
if [ "$link" = veth ]; then run aravis-packet; fi
if [ "${FORCE_RCVBUF:-0}" = 1 ]; then
  echo "$(run gev "--force-rcvbuf $ours_args") (receive buffer forced)"
fi
field() { echo "$1" | tr ' ' '\n' | grep "^$2=" | cut -d= -f2; }
awk -v f1="$(field "$ours" fps)" -v f2="$(field "$theirs" fps)" \
    -v c1="$(field "$ours" cpu_s)" -v c2="$(field "$theirs" cpu_s)" \
    -v n1="$(field "$ours" frames)" -v n2="$(field "$theirs" frames)" 'BEGIN {
  if (f2 > 0) printf "ratio frames/s gev/aravis = %.2f\n", f1 / f2; else print "ratio frames/s: aravis received no frame";
  if (n1 > 0 && n2 > 0) printf "CPU ms per frame: gev %.3f, aravis %.3f\n", 1000 * c1 / n1, 1000 * c2 / n2;
}'
