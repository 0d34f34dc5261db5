#!/usr/bin/env bash
# Runs COMMAND... on a private desktop made as the desktop black-box suite
# makes its own: Xvfb at 1920x1080x24 on a free display, openbox, a private
# PulseAudio server whose null sink is the default, and a private session bus
# with the accessibility bus on it. Everything it started ends with it.
#   bench/private_desktop.sh COMMAND...
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# The black-box scripts' own ways of starting peers and the sound server.
. "$here/../scripts/blackbox_common.sh"
work=$(mktemp -d /tmp/tam-private-desktop-XXXXXX)
bb_groups=()
bb_name=private_desktop crash_log= events=
stop_groups() {
  local pid
  for pid in "${bb_groups[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_groups EXIT
trap 'exit 130' INT TERM

display=:$((90 + RANDOM % 100))
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((90 + RANDOM % 100)); done
bb_spawn "$work/xvfb.log" Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -nolisten local -noreset
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo > /dev/null 2>&1 || { cat "$work/xvfb.log" >&2; echo "$0: Xvfb did not start" >&2; exit 1; }
bb_spawn "$work/openbox.log" openbox
. "$here/../scripts/window_manager.sh"
wm_wait || { cat "$work/openbox.log" >&2; exit 1; }
# A private PulseAudio server whose null sink "tone" is the default.
pulse_begin

# The accessibility bus is on the session bus before the command starts, as
# on a desktop where the session started it.
dbus-run-session -- bash -c '
  setsid /usr/libexec/at-spi-bus-launcher --launch-immediately > "$1" 2>&1 < /dev/null &
  launcher=$!
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.a11y.Bus 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  shift
  "$@"
  status=$?
  kill -TERM -- "-$launcher" 2>/dev/null
  exit $status' bash "$work/atspi.log" "$@"
