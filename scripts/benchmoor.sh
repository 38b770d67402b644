#!/usr/bin/env bash
# The acquisition performance test end to end: sets up and builds, starts the
# emulated line-scan camera on loopback inside a private network namespace (no
# packet leaves the machine), runs benchmoor through VYX and rookwell.cti against
# it, prints the measurement table and where the CSV report is.
#
#   scripts/benchmoor.sh
#
# Environment: BUILD_DIR (default ./build), BENCHMOOR_REPORT_DIR (default ./reports),
# BENCHMOOR_SECONDS (seconds per measurement, default 2), MAIN_SKIP_SETUP=1 to use
# the build as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
reports=${BENCHMOOR_REPORT_DIR:-$here/reports}
seconds=${BENCHMOOR_SECONDS:-2}
camera_ip=127.0.0.2
case "$seconds" in ''|*[!0-9]*|0) echo "benchmoor: BENCHMOOR_SECONDS must be a whole number of seconds above 0" >&2; exit 2 ;; esac

. "$here/scripts/emulated-camera.sh"
if [ "${BENCHMOOR_NETNS:-}" != 1 ]; then
  [ "${MAIN_SKIP_SETUP:-0}" = 1 ] || "$here/scripts/setup.sh"
  mkdir -p "$reports"
  export BENCHMOOR_REPORT_DIR=$reports
fi
enter_private_network BENCHMOOR_NETNS "$0" "$@"

bin=$BUILD_DIR/bin
for f in gev-emulator benchmoor rookwell.cti libVYX.so; do
  [ -e "$bin/$f" ] || { echo "benchmoor: $bin/$f missing; build first (scripts/setup.sh)" >&2; exit 1; }
done
# The camera stops on its own after a generous bound, should this script be killed.
start_emulated_camera "$bin" "$camera_ip" benchmoor --seconds 900

started=$(date +%s)
log="$reports/benchmoor-$(date -u +%Y%m%dT%H%M%SZ).log"
echo "benchmoor: benchmoor through VYX and rookwell.cti, line times 20 to 40 us, $seconds s each (output: $log)"
status=0
timeout -k 5 600 "$bin/benchmoor" --deviceSelection auto --reportFileDir "$reports" \
  --width 4096 --height 64 --start_line_time 20 --stop_line_time 40 --line_time_step_width 10 \
  --single_test_duration "$seconds" --checkImageConsistency GreyHorizontalRamp </dev/null >"$log" 2>&1 || status=$?

# The report this run wrote: the newest CSV, no older than the run.
report=$(find "$reports" -maxdepth 1 -name 'VYX_Performance_Report_*.csv' -newermt "@$((started - 1))" \
         -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
if [ "$status" -ne 0 ] || [ -z "$report" ]; then
  echo "benchmoor: benchmoor failed (exit $status); its last lines:" >&2
  tail -n 15 "$log" >&2
  exit 1
fi
if grep -q '^No Device Detected' "$report"; then
  echo "benchmoor: VYX found no camera through rookwell.cti on loopback; see $report and $log" >&2
  exit 1
fi
if ! grep -q $'^#*\tMeasurements\t' "$report"; then
  echo "benchmoor: benchmoor measured nothing; see $report and $log" >&2
  exit 1
fi
echo
# Measurement table of the report (tab-separated, CR LF line ends), columns padded.
sed -n $'/^#*\tMeasurements\t/,/Performance Report File/p' "$report" | tr -d '\r' | grep -v '^#' |
  awk -F'\t' 'NF > 2 { for (i = 1; i < NF; ++i) { gsub(/^ +| +$/, "", $i); cell[NR, i] = $i;
                                                  if (length($i) > w[i]) w[i] = length($i) } n[NR] = NF - 1; rows[++r] = NR }
               END { for (k = 1; k <= r; ++k) { line = ""; for (i = 1; i <= n[rows[k]]; ++i)
                       line = line sprintf("%-*s  ", w[i], cell[rows[k], i]); sub(/ +$/, "", line); print line } }'
echo
echo "benchmoor: CSV report: $report"
