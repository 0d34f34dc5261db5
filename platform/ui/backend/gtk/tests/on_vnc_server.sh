#!/bin/sh
# Runs a command on a private X server whose RandR outputs a client can add
# and remove: a VNC server that listens on a Unix socket only (no TCP port),
# whose clients may set the desktop's layout of screens. The command gets
# DISPLAY and TAM_VNC_SOCKET (the server's socket, for vnc_screens.py).
set -eu
dir=$(mktemp -d)
server=
finish() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap finish EXIT
mkfifo "$dir/display"
Xvnc -displayfd 3 -rfbunixpath "$dir/vnc" -rfbport -1 -SecurityTypes None -AcceptSetDesktopSize=1 -noreset \
  -geometry 1920x1080 -depth 24 -dpi 96 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# The server names its display once it takes connections.
read -r number <"$dir/display" || true
if [ -z "${number:-}" ]; then
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=":$number" TAM_VNC_SOCKET="$dir/vnc" "$@"
