#!/usr/bin/env bash
# tamHelper through the real desktop portal: xdg-desktop-portal and its GTK
# file chooser (xdg-desktop-portal-gtk), started on demand on a private
# session bus beside a private X server, with GTK told to use the portal.
# The chooser window is the portal's (another process), transient for the
# owner's window; a path typed into it comes back from the helper.
#
# usage: real_portal_test.sh TAMHELPER LSAN_SUPPRESSIONS
# The path is typed from the run's own home ("~/music/song.flac"): the
# chooser reads and sorts every folder along a typed path as it completes
# it, and an absolute path runs through the machine's temporary folder,
# whose thousands of entries keep it busy for many seconds on a loaded
# machine.
set -euo pipefail
helper=$1
suppressions=$2

if [ -z "${TAM_PORTAL_TEST_INSIDE:-}" ]; then
  # The bus's daemon starts the portals with its own environment: the
  # display, a runtime folder and a home of the run's own, and the desktop
  # whose portal configuration names the GTK file chooser. The chooser's
  # accessible tree is read on the accessibility bus, which the daemon
  # starts on demand too.
  work=$(mktemp -d)
  xvfb_pid=
  tidy() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    # The document portal's file system is mounted in the runtime folder,
    # and may still be as the bus ends: it goes before the folder does.
    if mountpoint -q "$work/run/doc" 2>/dev/null; then
      fusermount3 -u -z "$work/run/doc" 2>/dev/null || umount -l "$work/run/doc" 2>/dev/null || true
    fi
    rm -rf "$work" || echo "left behind: $work" >&2
  }
  trap tidy EXIT
  mkdir -m 0700 "$work/run"
  mkdir -p "$work/home"
  music=$work/home/music
  mkdir -p "$music"
  # The X server takes a display number that no other server holds, and
  # writes it once it listens.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
  display=$(head -n 1 "$work/display")
  [ -n "$display" ] || { echo "FAIL: the X server did not start" >&2; exit 1; }
  status=0
  TAM_PORTAL_TEST_INSIDE="$work" TAM_PORTAL_TEST_MUSIC="$music" DISPLAY=":$display" HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

work=$TAM_PORTAL_TEST_INSIDE
music=$TAM_PORTAL_TEST_MUSIC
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
NO_AT_BRIDGE=1 /usr/bin/python3 - >"$work/owner" 2>/dev/null <<'EOF' &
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

: >"$music/song.flac"

coproc HELPER { NO_AT_BRIDGE=1 GTK_USE_PORTAL=1 LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" exec "$helper"; }
printf 'GetOpenFileName\nparent=%s\ntypes=Audio|*.flac|All files|*.*\ndirectory=%s/\n\n' "$owner" "$music" >&"${HELPER[1]}"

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

# The chooser takes a typed location as its choice a moment after the last
# key, and turns its Select button on then: until it does, Return chooses
# nothing. So Return waits for the button, read from the accessible tree.
xdotool windowfocus --sync "$chooser" key ctrl+l
xdotool type --delay 20 "~/music/song.flac"
/usr/bin/python3 - "~/music/song.flac" <<'EOF' || fail "the chooser did not take the typed path"
import sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

typed = sys.argv[1]
seen = "no chooser in the accessible tree"

def nodes(node, depth=0):
    yield node
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from nodes(child, depth + 1)

def ready():
    global seen
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or "portal" not in (app.get_name() or ""):
            continue
        text = button = None
        for node in nodes(app):
            role = node.get_role()
            if role == Atspi.Role.TEXT and node.get_state_set().contains(Atspi.StateType.FOCUSED):
                text = Atspi.Text.get_text(node, 0, -1)
            elif role == Atspi.Role.PUSH_BUTTON and node.get_name() == "Select":
                button = node.get_state_set().contains(Atspi.StateType.SENSITIVE)
        seen = "entry %r, Select %s" % (text, "on" if button else "off")
        return text == typed and button
    return False

end = time.monotonic() + 20
while time.monotonic() < end:
    try:
        if ready():
            sys.exit(0)
    except GLib.Error:
        pass
    time.sleep(0.1)
print(seen, file=sys.stderr)
sys.exit(1)
EOF
xdotool key Return
IFS= read -r -t 20 line <&"${HELPER[0]}" || fail "no answer from the helper"
[ "$line" = "$music/song.flac"$'\r' ] || fail "the helper answered '$line'"
IFS= read -r -t 5 line <&"${HELPER[0]}" || fail "no closing line"
[ "$line" = $'\r' ] || fail "the closing line was '$line'"

printf '\n' >&"${HELPER[1]}"
helper_pid=$HELPER_PID
status=0
wait "$helper_pid" || status=$?
[ "$status" -eq 0 ] || fail "the helper ended with $status"
echo "PASS the portal's chooser, transient for 0x$owner, answered $music/song.flac"
