#!/usr/bin/env bash
# The file dialogs of the real program on a private desktop (the caller runs
# this under scripts/xvfb_run.sh; openbox manages the windows): File > Open (Ctrl+O)
# shows the dialog helper's chooser transient for the main window, and a
# program folder without the helper answers the same keys with a message box
# that says so, also over the main window. Each start has a program folder
# of its own (links to the build's program, window layer, components and
# helper) and a temporary profile.
#
# usage: desktop_dialogs_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory GTK_IM_MODULE=gtk-im-context-simple
export TAMBERLYNE_SOUNDIO_BACKEND=dummy TAMBERLYNE_UI_BACKEND=gtk
unset GTK_USE_PORTAL DBUS_SESSION_BUS_ADDRESS
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
. "$(dirname "$0")/../../../../scripts/window_manager.sh"
wm_wait || { cat "$work/openbox.log"; exit 1; }

# wait_for COMMAND...: polls until the command prints something; what it
# printed first, or nothing after 60 s (the limit guards against a hang).
wait_for() {
  local out waited=0
  while [ "$waited" -lt 600 ]; do
    out=$("$@" 2>/dev/null | head -1) || true
    if [ -n "$out" ]; then
      echo "$out"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

transient_for() { # WINDOW: the id WM_TRANSIENT_FOR names, in hexadecimal
  xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'
}

# journey NAME WITH_HELPER TITLE: starts the program, presses Ctrl+O in its
# main window and expects a window titled TITLE transient for it.
journey() {
  local name=$1 with_helper=$2 title=$3 folder="$work/$1"
  mkdir -p "$folder/program/components" "$folder/home" "$folder/config" "$folder/data"
  mkdir -m 0700 "$folder/run"
  ln "$build/bin/tamberlyne" "$build/bin/libtamberlyne-ui.so" "$folder/program/"
  ln "$build"/bin/components/*.so "$folder/program/components/"
  [ "$with_helper" = no ] || ln "$build/bin/tamHelper" "$folder/program/"
  HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder/run" \
    "$folder/program/tamberlyne" >"$folder/player.out" 2>&1 &
  local player=$!
  pids+=("$player")
  local main
  main=$(wait_for xdotool search --all --onlyvisible --pid "$player" --name '^tamberlyne')
  if [ -z "$main" ]; then
    fail "$name: no main window"
    return
  fi
  xdotool windowactivate --sync "$main" key ctrl+o
  local window
  window=$(wait_for xdotool search --onlyvisible --name "^$title\$")
  if [ -z "$window" ]; then
    fail "$name: no window \"$title\" after Ctrl+O"
  elif [ "$(transient_for "$window")" != "$(printf '0x%x' "$main")" ]; then
    fail "$name: \"$title\" is transient for '$(transient_for "$window")', not the main window $(printf '0x%x' "$main")"
  elif [ "$with_helper" = no ] &&
    ! grep -qF "the dialog helper $folder/program/tamHelper cannot be started (it is missing)." \
      "$folder/config/tamberlyne-v2/crash reports/crash.log"; then
    fail "$name: the log does not say why"
  else
    echo "PASS $name: \"$title\" over the main window"
  fi
  import -window root "$build/Testing/desktop_dialogs_$name.png" 2>/dev/null || true
  HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder/run" \
    "$folder/program/tamberlyne" /exit >/dev/null 2>&1 || true
  local waited=0
  while kill -0 "$player" 2>/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill "$player" 2>/dev/null || true
}

journey chooser yes Open
journey missing_helper no "File dialog"
exit $((failures > 0))
