#!/usr/bin/env bash
# Runs a test program on a virtual X display. Without Xvfb the test is skipped (exit 77)
# with the reason printed. Usage: run_under_xvfb.sh PROGRAM [ARGS...]
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (apt-get install xvfb); the real-window test needs an X display"
  exit 77
fi
for try in 1 2 3 4 5; do
  display=:$((100 + RANDOM % 400))
  [[ -e /tmp/.X11-unix/X${display#:} || -e /tmp/.X${display#:}-lock ]] && continue
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    kill -0 $xpid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $xpid 2>/dev/null; then
    trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null' EXIT
    DISPLAY=$display QZ_PLATFORM=window SDL_VIDEODRIVER=x11 "$@"
    exit $?
  fi
done
echo "SKIPPED: Xvfb did not start"
exit 77
