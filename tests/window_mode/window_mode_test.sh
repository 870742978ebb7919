#!/usr/bin/env bash
# Window-mode faults, each run as its own CTest test:
#   window_mode_test.sh signal HOST [DEMO]           under Xvfb (skipped, exit 77, without it)
#   window_mode_test.sh second-signal HOST
#   window_mode_test.sh unreachable|fallback DEMO     with a DISPLAY nobody answers
set -uo pipefail
# Job control: background programs then keep SIGINT, which a non-interactive shell would
# have them ignore.
set -m
case_=$1 program=$2
work=$(mktemp -d /tmp/qz_window_mode.XXXXXX)
xpid=
cleanup() {
  [[ -n $xpid ]] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QZ_DATA_DIR=$work
unset QZ_PLATFORM SDL_VIDEODRIVER WAYLAND_DISPLAY
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out" 2>/dev/null; echo "--- stderr"; cat "$work/err" 2>/dev/null; exit 1; }

start_xvfb() {
  if ! command -v Xvfb >/dev/null; then
    echo "SKIPPED: Xvfb is not installed (scripts/deps.sh installs the xvfb package)"
    exit 77
  fi
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xpid=$!
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(head -1 "$work/display")
}

# Waits until stdout has a line matching $1 (10 s at most).
wait_for() {
  for _ in $(seq 200); do grep -q "$1" "$work/out" 2>/dev/null && return 0; sleep 0.05; done
  fail "no line '$1' within 10 s"
}

# Waits for the program to end (20 s at most) and leaves its exit code in $rc.
wait_exit() {
  for _ in $(seq 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; wait "$pid"; fail "still running 20 s after the signal"; fi
  wait "$pid"; rc=$?
}

case $case_ in
  signal)
    start_xvfb
    for sig in INT TERM; do
      "$program" >"$work/out" 2>"$work/err" & pid=$!
      wait_for '^running'
      grep -q '^backend window' "$work/out" || fail "not in window mode"
      kill -"$sig" "$pid"
      wait_exit
      [[ $rc -eq 0 ]] || fail "SIG$sig: exit $rc, not 0"
      grep -q '^loop ended after WM_CLOSE 1 time' "$work/out" || fail "SIG$sig did not close the window through WM_CLOSE"
      echo "SIG$sig: WM_CLOSE, clean exit"
    done
    # The demo as a user runs it: Ctrl+C in its terminal.
    if [[ -n ${3:-} ]]; then
      "$3" >"$work/out" 2>"$work/err" & pid=$!
      wait_for 'press Escape'
      sleep 0.5
      kill -INT "$pid"
      wait_exit
      [[ $rc -eq 0 ]] || fail "the demo: exit $rc after SIGINT, not 0"
      grep -q 'live kernel blocks after shut-down: 0 ' "$work/out" || fail "the demo did not shut down cleanly"
      echo "the demo: SIGINT, clean exit after $(grep -o '[0-9]* frames$' "$work/out")"
    fi
    ;;
  second-signal)
    start_xvfb
    "$program" --ignore-close >"$work/out" 2>"$work/err" & pid=$!
    wait_for '^running'
    kill -INT "$pid"
    wait_for '^WM_CLOSE'
    sleep 0.3
    kill -0 "$pid" 2>/dev/null || fail "the first signal ended a host that refuses to close"
    kill -INT "$pid"
    wait_exit
    [[ $rc -eq 0 ]] || fail "exit $rc after the second signal, not 0"
    grep -q '^loop ended after WM_CLOSE 1 time' "$work/out" || fail "the second signal did not end the loop"
    echo "first signal: WM_CLOSE refused by the host; second: the loop ended, exit 0"
    ;;
  unreachable)
    # Nothing listens on this display; the window backend must refuse at start-up.
    DISPLAY=:79 timeout 60 "$program" --window --frames 5 >"$work/out" 2>"$work/err"; rc=$?
    [[ $rc -ne 0 && $rc -ne 124 ]] || fail "window mode without a display: exit $rc"
    grep -q 'no usable display' "$work/err" || fail "no message naming the cause"
    grep -q ':79' "$work/err" || fail "the message does not name the display"
    # The framework's message box, which nobody sees, is on stderr too.
    grep -q 'Generic application error' "$work/err" || fail "the message box text is not on stderr"
    echo "refused: $(grep 'no usable display' "$work/err")"
    ;;
  fallback)
    DISPLAY=:79 timeout 60 "$program" --frames 5 >"$work/out" 2>"$work/err"; rc=$?
    [[ $rc -eq 0 ]] || fail "the automatic choice did not run headless: exit $rc"
    grep -q 'headless backend' "$work/out" || fail "not headless"
    grep -q 'running headless' "$work/err" || fail "the fall-back was not announced on stderr"
    echo "fell back: $(grep 'running headless' "$work/err")"
    ;;
  *) echo "unknown case $case_"; exit 2 ;;
esac
