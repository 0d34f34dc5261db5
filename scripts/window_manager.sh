# wm_wait [SECONDS]: sourced, not run. Waits until the window manager just
# started on $DISPLAY has announced what it supports (_NET_SUPPORTED on the
# root window, with _NET_ACTIVE_WINDOW). Until then an activation asked of
# it is refused ("Your windowmanager claims not to support
# _NET_ACTIVE_WINDOW"), and on a loaded machine a program's first window
# can come up well before the manager. Fails, saying so, after SECONDS (60).
wm_wait() {
  local limit=$((${1:-60} * 10)) waited=0
  while [ "$waited" -lt "$limit" ]; do
    xprop -root _NET_SUPPORTED 2> /dev/null | grep -q '_NET_ACTIVE_WINDOW' && return 0
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "no window manager on $DISPLAY after ${1:-60} s" >&2
  return 1
}
