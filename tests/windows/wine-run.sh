#!/usr/bin/env bash
# wine-run.sh: runs a Windows program under Wine in the given prefix, quietly and without a display.
# usage: wine-run.sh <wine loader> <prefix> <program> [arguments...]
set -euo pipefail
wine=$1
export WINEPREFIX=$2
shift 2
export WINEDEBUG=-all
# No Mono or Gecko prompts; nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# No window can appear, so nothing can wait for a click.
unset DISPLAY WAYLAND_DISPLAY
exec "$wine" "$@"
