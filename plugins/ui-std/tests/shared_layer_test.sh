#!/usr/bin/env bash
# The module uses the program's window system: it needs libtamberlyne-ui.so,
# finds it one folder up from components/, and carries no copy of its own of
# the window layer or of the message loop (a copy would see an empty window
# table and no loop).
set -euo pipefail
module=$1
fail() { echo "$module: $*" >&2; exit 1; }
dynamic=$(readelf -d "$module")
grep -q 'NEEDED.*\[libtamberlyne-ui.so\]' <<<"$dynamic" || fail "does not need libtamberlyne-ui.so"
grep -q 'RUNPATH.*\[\$ORIGIN/\.\.\]' <<<"$dynamic" || fail "has no RUNPATH \$ORIGIN/.."
own=$(nm -C --defined-only "$module" | grep -E ' [TtWw] (ui::(CreateWindowEx|DispatchMessage|RegisterClass|TrackPopupMenu|SetMenu)|platform::message_loop::)' || true)
[ -z "$own" ] || fail "defines layer or loop code of its own: $own"
echo "ok"
