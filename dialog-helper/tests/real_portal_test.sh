#!/usr/bin/env bash
# tamHelper through the real desktop portal: xdg-desktop-portal and its GTK
# file chooser (xdg-desktop-portal-gtk), started on demand on a private
# session bus beside a private X server, with GTK told to use the portal.
# The chooser window is the portal's (another process), transient for the
# owner's window; a path typed into it comes back from the helper.
#
# usage: real_portal_test.sh TAMHELPER LSAN_SUPPRESSIONS
set -euo pipefail
helper=$1
suppressions=$2

if [ -z "${TAM_PORTAL_TEST_INSIDE:-}" ]; then
  # The bus's daemon starts the portals with its own environment: the
  # display, a runtime folder and a home of the run's own, and the desktop
  # whose portal configuration names the GTK file chooser.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 0700 "$work/run"
  mkdir -p "$work/home"
  status=0
  TAM_PORTAL_TEST_INSIDE="$work" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

work=$TAM_PORTAL_TEST_INSIDE
owner_pid=
cleanup() {
  [ -z "$owner_pid" ] || kill "$owner_pid" 2>/dev/null || true
  [ -z "${HELPER_PID:-}" ] || kill "$HELPER_PID" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$work/screen.png" 2>/dev/null && echo "(screen: $work/screen.png)" >&2 || true
  exit 1
}

# The owner: a window of another program, which reports its X11 id.
/usr/bin/python3 - >"$work/owner" 2>/dev/null <<'EOF' &
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GLib, GdkX11, Gtk
window = Gtk.Window(title="owner")
window.set_default_size(400, 300)
window.show_all()
GLib.idle_add(lambda: print("%x" % window.get_window().get_xid(), flush=True) and False)
Gtk.main()
EOF
owner_pid=$!
for _ in $(seq 100); do [ -s "$work/owner" ] && break; sleep 0.1; done
owner=$(cat "$work/owner")
[ -n "$owner" ] || fail "the owner window did not come up"

mkdir -p "$work/music"
: >"$work/music/song.flac"

coproc HELPER { GTK_USE_PORTAL=1 LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" exec "$helper"; }
printf 'GetOpenFileName\nparent=%s\ntypes=Audio|*.flac|All files|*.*\ndirectory=%s/\n\n' "$owner" "$work/music" >&"${HELPER[1]}"

chooser=
for _ in $(seq 200); do
  chooser=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -1) || true
  [ -n "$chooser" ] && break
  sleep 0.1
done
[ -n "$chooser" ] || fail "no chooser window"
transient=$(xprop -id "$chooser" WM_TRANSIENT_FOR)
[ "$transient" = "WM_TRANSIENT_FOR(WINDOW): window id # 0x$owner" ] || fail "the chooser is not transient for 0x$owner: $transient"
class=$(xprop -id "$chooser" WM_CLASS)
case $class in
  *xdg-desktop-portal-gtk*) ;;
  *) fail "the chooser is not the portal's: $class" ;;
esac

# The location entry completes what is typed as it goes: Return once it has
# settled.
xdotool windowfocus --sync "$chooser" key ctrl+l
xdotool type --delay 20 "$work/music/song.flac"
sleep 0.5
xdotool key Return
IFS= read -r -t 20 line <&"${HELPER[0]}" || fail "no answer from the helper"
[ "$line" = "$work/music/song.flac"$'\r' ] || fail "the helper answered '$line'"
IFS= read -r -t 5 line <&"${HELPER[0]}" || fail "no closing line"
[ "$line" = $'\r' ] || fail "the closing line was '$line'"

printf '\n' >&"${HELPER[1]}"
helper_pid=$HELPER_PID
status=0
wait "$helper_pid" || status=$?
[ "$status" -eq 0 ] || fail "the helper ended with $status"
echo "PASS the portal's chooser, transient for 0x$owner, answered $work/music/song.flac"
