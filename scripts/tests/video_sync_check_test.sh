#!/usr/bin/env bash
# Checks scripts/video_sync_check.py on made-up traces of a 25 fps clip: the
# position read every 40 ms while the clock runs, each picture presented a
# millisecond after it is due. Each case says whether the check must pass.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# trace CASE: writes the trace of that case to standard output.
trace() {
  python3 - "$1" <<'PY'
import sys
case = sys.argv[1]
start_us, frame_us = 1_000_000, 40_000
last = 60 if case != "late_last_picture_after_the_stop" else 59
# The clock reads frame i's time 2 ms before it is due; pictures follow at 1 ms.
readings = range(0, 50 if case == "ran_on_past_the_stop" else last)
for i in range(0, last + 1):
    if i in readings:
        print("x video: reference %d at %d us" % (i * 400000 - 20000, start_us + i * frame_us - 2000))
    picture = i * 400000
    at = start_us + i * frame_us + 1000
    if case == "a_picture_early" and i == 30:
        at -= 45_000
    if case == "late_last_picture_after_the_stop" and i == last:
        at += 4_000
    print("x video: presented %d at %d us" % (picture, at))
PY
}
# case EXPECTED-STATUS NAME: runs the check on the case's trace.
case_() {
  trace "$2" > "$work/$2.log"
  local status=0
  python3 "$repo/scripts/video_sync_check.py" "$work/$2.log" "$2" > "$work/$2.out" || status=$?
  if [ "$status" != "$1" ]; then
    echo "FAIL: $2 ended with $status, not $1:"
    cat "$work/$2.out"
    failures=$((failures + 1))
  fi
}
# Every picture on time, the last one after the last reading.
case_ 0 on_time
# The last picture comes 45 ms after the last reading, before the stop has
# reached the presenter: the clock ran on until then.
case_ 0 late_last_picture_after_the_stop
# A picture shown 45 ms before it is due.
case_ 1 a_picture_early
# Ten pictures presented after the readings ended: the clock had stopped.
case_ 1 ran_on_past_the_stop
[ "$failures" = 0 ] && echo "video_sync_check: every case as expected"
exit "$failures"
