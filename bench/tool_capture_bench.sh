#!/usr/bin/env bash
# tool_capture_bench.sh: the korvelux tool's capture loop writing files, against the library's own frame loop.
#
# Both take full frames from the simulated camera at the same speed. The tool's frame interval
# is the difference between a long and a short run, so its start (loading the library, the
# camera's firmware load, the first programming) drops out. Usage, from a Release or
# RelWithDebInfo build: bench/tool_capture_bench.sh [BUILD_DIR]; FRAMES and SPEED override
# the number of frames (default 100) and the simulator's speed (default 8).
#
# Then SER video at real time, as at the telescope: the tool recording one SER file against the
# library's own loop leaving each frame in place (--raw), for full frames and for 640 x 480 at the
# sensor's centre; SER_FRAMES (default 100) frames each.
set -euo pipefail
case "${1:-}" in
-h | --help)
  sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
  exit 0
  ;;
-*)
  echo "tool_capture_bench.sh: no option $1 (usage: bench/tool_capture_bench.sh [BUILD_DIR]; --help)" >&2
  exit 2
  ;;
esac
[ $# -le 1 ] || {
  echo "tool_capture_bench.sh: one build folder at most (usage: bench/tool_capture_bench.sh [BUILD_DIR])" >&2
  exit 2
}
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
  # A SER file must hold every frame asked for: the tool waits rather than drop one.
  for ser in "$out"/*.ser; do
    [ -e "$ser" ] || continue
    held=$(od -An -t u4 -j 38 -N 4 "$ser" | tr -d ' ')
    [ "$held" = "$count" ] || echo "tool_capture_bench: $ser holds $held frames, not $count" >&2
  done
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
for formats in "--format fits" "--format png" "--format fits --format png --colour" "--format raw" "--format ser"; do
  # shellcheck disable=SC2086 # the formats are separate words
  rate=$(toolRate $formats)
  printf "%-40s %9.2f %8.1f%%\n" "tool $formats" "$rate" "$(awk -v t="$rate" -v l="$library" 'BEGIN { print 100 * t / l }')"
done

speed=1
frames=${SER_FRAMES:-100}
rawLoop=$("$build/bin/korvelux_frame_rate_bench" --frames "$frames" --time-scale "$speed" --windows 5 --raw)
# The frames per second of one window of the library's raw loop (the window's name, as the benchmark prints it).
libraryRawRate() {
  awk -v n="$1" 'index($0, n) == 1 { split(n, words, " "); print $(length(words) + 2) }' <<<"$rawLoop"
}
echo
echo "SER video at real time, $frames frames per window"
printf "%-22s %16s %16s %9s\n" "window" "library frames/s" "tool SER frames/s" "of library"
for window in "full 2048x1536 bin 1|0,0,2048,1536" "640x480 bin 1|704,528,640,480"; do
  name=${window%|*}
  roi=${window#*|}
  library=$(libraryRawRate "$name")
  rate=$(toolRate --format ser --roi "$roi")
  printf "%-22s %16.2f %16.2f %8.1f%%\n" "$name" "$library" "$rate" \
    "$(awk -v t="$rate" -v l="$library" 'BEGIN { print 100 * t / l }')"
done
