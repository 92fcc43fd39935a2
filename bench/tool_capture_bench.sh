#!/usr/bin/env bash
# tool_capture_bench.sh: the korvelux tool's capture loop writing files, against the library's own frame loop.
#
# Both take full frames from the simulated camera at the same speed. The tool's frame interval
# is the difference between a long and a short run, so its start (loading the library, the
# camera's firmware load, the first programming) drops out. Usage, from a Release or
# RelWithDebInfo build: bench/tool_capture_bench.sh [BUILD_DIR]; FRAMES and SPEED override
# the number of frames (default 100) and the simulator's speed (default 8).
set -euo pipefail
build=${1:-build}
frames=${FRAMES:-100}
speed=${SPEED:-8}
tool=$build/bin/korvelux
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

seconds() { date +%s.%N; }

# Seconds the tool takes for COUNT frames with the given extra options.
toolRun() {
  local count=$1
  shift
  local out="$scratch/run$RANDOM"
  local start end
  start=$(seconds)
  "$tool" capture --simulate --sim-speed "$speed" --sim-fault test_pattern=1 --exposure 1 --count "$count" \
    --output "$out" "$@" >/dev/null
  end=$(seconds)
  rm -rf "$out"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}

# Frames per second of the tool beyond its start.
toolRate() {
  local short long
  short=$(toolRun 5 "$@")
  long=$(toolRun $((frames + 5)) "$@")
  awk -v s="$short" -v l="$long" -v n="$frames" 'BEGIN { printf "%.2f", n / (l - s) }'
}

library=$("$build/bin/korvelux_frame_rate_bench" --frames "$frames" --time-scale "$speed" --windows 1 |
  awk '/^full 2048x1536 bin 1/ { print $6 }')
echo "full 2048 x 1536 frames, simulated camera at $speed times real time, $frames frames"
printf "%-40s %9s %9s\n" "loop" "frames/s" "of library"
printf "%-40s %9.2f %9s\n" "library (ThreadedExposure, colour fetched)" "$library" "100.0%"
for formats in "--format fits" "--format png" "--format fits --format png --colour" "--format raw"; do
  # shellcheck disable=SC2086 # the formats are separate words
  rate=$(toolRate $formats)
  printf "%-40s %9.2f %8.1f%%\n" "tool $formats" "$rate" "$(awk -v t="$rate" -v l="$library" 'BEGIN { print 100 * t / l }')"
done
