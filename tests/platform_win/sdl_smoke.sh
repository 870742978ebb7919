#!/usr/bin/env bash
# Runs the window backend's smoke program under a virtual X server. Installs xvfb when run
# as root and it is missing. Usage: tests/platform_win/sdl_smoke.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
if ! command -v Xvfb >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then apt-get install -y xvfb >/dev/null; else echo "needs: apt-get install xvfb"; exit 2; fi
fi
cmake --build "$build" --target qz_sdl_smoke >/dev/null
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$build/tests/platform_win/qz_sdl_smoke"
