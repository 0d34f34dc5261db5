# A desktop of its own for a file of journeys run alone; sourced by that
# file when it is run rather than sourced by the desktop suite.
#
# journeys_alone NAME JOURNEY...: builds what run.sh builds, then, in a
# throw-away home, starts Xvfb (1920x1080x24), openbox, a private PulseAudio
# server (a null sink "tone", the player's output) and a private session bus
# with the accessibility bus, defines the helpers the suite would, runs
# journey_JOURNEY for each name given and exits 1 when one failed or none
# passed. The calling file is run again at each stage (JOURNEYS_STAGE);
# screenshots and the player's output are kept in build/release/NAME/.
journeys_alone() {
  local name=$1 here self stage pid
  shift
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  stage=${JOURNEYS_STAGE:-host}
  set -uo pipefail
  if [ "$stage" = host ]; then
    . "$here/blackbox_common.sh"
    bb_begin "$name"
    "$repo/run.sh" /dump-version v.txt > "$work/build.out" 2>&1 || {
      tail -n 30 "$work/build.out" >&2
      exit 1
    }
    export JOURNEYS_REPO=$repo JOURNEYS_WORK=$work
    : > "$work/results.txt"
    JOURNEYS_STAGE=desktop bash "$self"
    local kept="$repo/build/release/$name"
    mkdir -p "$kept"
    rm -f "$kept/"*
    cp "$work"/*.png "$work"/player-*.out "$kept/" 2> /dev/null
    local passed failed
    passed=$(grep -c '^PASS ' "$work/results.txt")
    failed=$(grep -c '^FAIL ' "$work/results.txt")
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit
  fi
  repo=$JOURNEYS_REPO
  work=$JOURNEYS_WORK
  results="$work/results.txt"
  profile="$XDG_CONFIG_HOME/tamberlyne-v2"
  program="$repo/build/release/bin/tamberlyne"
  reader=("/usr/bin/python3" "${DESKTOP_BB_READER:-$here/desktop_blackbox.py}")
  music="$work/music"
  mkdir -p "$music"
  if [ "$stage" = desktop ]; then
    local display=
    # The server and the window manager run in groups of their own; they go
    # when this stage ends by any path, a run stopped from outside too.
    ja_groups=()
    trap 'for pid in "${ja_groups[@]}"; do kill -TERM -- "-$pid" 2> /dev/null; wait "$pid" 2> /dev/null; done' EXIT
    # The server picks a free display number itself and writes it once it
    # answers, so that the journeys and the tests started beside never share
    # one; on a loaded machine that can take well over ten seconds.
    # JOURNEYS_XVFB_ARGS: more of the server's arguments (an extension
    # turned off).
    # shellcheck disable=SC2086
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 ${JOURNEYS_XVFB_ARGS:-} -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 < /dev/null &
    ja_groups+=("$!")
    for _ in $(seq 600); do
      display=$(head -n 1 "$work/display")
      [ -n "$display" ] && break
      sleep 0.1
    done
    [ -n "$display" ] || { cat "$work/xvfb.log" >&2; echo "$0: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$display
    setsid openbox > "$work/openbox.log" 2>&1 < /dev/null &
    ja_groups+=("$!")
    . "$here/window_manager.sh"
    wm_wait || { cat "$work/openbox.log" >&2; exit 1; }
    . "$here/blackbox_common.sh"
    bb_groups=()
    pulse_begin
    ja_groups+=("$pulse_pid")
    JOURNEYS_STAGE=bus dbus-run-session -- bash "$self"
    exit 0
  fi
  export TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio
  /usr/libexec/at-spi-bus-launcher --launch-immediately > "$work/atspi.log" 2>&1 &
  local atspi_pid=$! journey
  player_pid=
  shot_number=0
  # The helpers name pictures and the player's output after a pass of the
  # suite; alone, these journeys are one pass of their own.
  shots=$work
  pass=alone
  . "$here/desktop_blackbox_helpers.sh"
  for journey in "$@"; do
    "journey_$journey"
  done
  exit_player
  kill "$atspi_pid" 2> /dev/null
  exit 0
}
