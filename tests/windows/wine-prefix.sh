#!/usr/bin/env bash
# wine-prefix.sh: creates the Wine prefix the tests run in, once; later runs reuse it.
# usage: wine-prefix.sh <wine loader> <prefix>
set -euo pipefail
wine=$1
prefix=$2
if [ -f "$prefix/system.reg" ]; then
  echo "Wine prefix $prefix is ready"
  exit 0
fi
mkdir -p "$(dirname "$prefix")"
start=$(date +%s)
"$(dirname "$0")/wine-run.sh" "$wine" "$prefix" wineboot -i
# wineboot returns before the prefix is written; the server ends when it is.
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
WINEPREFIX=$prefix "$server" -w
echo "Wine prefix $prefix created in $(($(date +%s) - start)) s"
