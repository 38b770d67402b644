#!/usr/bin/env bash
# The suite's main command: sets up and builds, then runs the application tallowmere
# against the emulated line-scan camera (on loopback inside a private network namespace,
# so no packet leaves the machine). With a display (DISPLAY or WAYLAND_DISPLAY) the
# window opens there through scripts/tallowmere.sh. Without one, the desktop smoke test
# drives the program's own window on a private X server (xvfb-run): Discovery, open,
# Start Grabbing until the viewer shows the camera's ramp, Stop, Disconnect, Exit; it
# prints each stage's result and where the screen pictures of the stages are.
#
#   scripts/main.sh [tallowmere arguments]
#
# Environment: BUILD_DIR (default ./build), MAIN_REPORT_DIR (default ./reports; each run
# without a display writes into a folder of its own there), MAIN_SKIP_SETUP=1 to use the
# build as it is. The acquisition performance test is scripts/benchmoor.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
[ "${MAIN_SKIP_SETUP:-0}" = 1 ] || "$here/scripts/setup.sh"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  MAIN_SKIP_SETUP=1 exec "$here/scripts/tallowmere.sh" "$@"
fi

smoke=$BUILD_DIR/bin/tallowmere_desktop_smoke
[ -x "$smoke" ] || { echo "main: $smoke missing; build first (scripts/setup.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "main: no display and no xvfb-run (package xvfb)" >&2; exit 1; }
run=${MAIN_REPORT_DIR:-$here/reports}/desktop-$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$run"
log=$run/smoke.log
echo "main: no display (DISPLAY, WAYLAND_DISPLAY); tallowmere runs on a private X server (output: $log)"

# The program's settings go into the run's folder, not the user's.
status=0
BRINDLE_SCREENSHOT_DIR=$run XDG_CONFIG_HOME=$run/config QT_QPA_PLATFORM=xcb \
  timeout -k 10 900 xvfb-run -a -s "-screen 0 1280x1024x24" "$smoke" </dev/null >"$log" 2>&1 || status=$?

# One line per stage (Qt Test's result lines, without the start and end).
grep -E '^(PASS|FAIL!|SKIP|XFAIL|XPASS) +: ' "$log" | grep -v -E 'initTestCase|cleanupTestCase' |
  sed -E 's/^([A-Z!]+) +: DesktopSmokeTest::([A-Za-z]+)\(\).*/  \2: \1/' || true
if [ "$status" -ne 0 ] || grep -q -E '^(FAIL!|SKIP) ' "$log"; then
  echo "main: the desktop run failed (exit $status); its failures:" >&2
  grep -E -A2 '^(FAIL!|SKIP) ' "$log" >&2 || tail -n 15 "$log" >&2
  echo "main: screen pictures so far: $run/tallowmere/" >&2
  exit 1
fi
echo "main: screen pictures of each stage: $run/tallowmere/"
