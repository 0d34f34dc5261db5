# Runs a file of desktop journeys alone, on a desktop of its own: builds
# what run.sh builds, starts Xvfb, openbox, a private session bus with the
# accessibility bus in a throw-away home, defines what the desktop suite
# would (results, work, program, reader, music, profile, shots, pass and the
# helpers of scripts/desktop_blackbox_helpers.sh), runs the journeys and
# keeps their pictures and the player's output in build/release/<folder>.
# Sourced by the journey file when it runs as a program.

# journeys_alone FILE NAME PASS JOURNEY...: FILE is the journey file (run
# again for each stage), NAME its folder's name ("desktop-journeys-..."),
# PASS the label of its pictures. Exits 1 when a journey failed.
journeys_alone() {
  local file=$1 name=$2 label=$3
  shift 3
  set -uo pipefail
  local here self stage
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  self="$(cd "$(dirname "$file")" && pwd)/$(basename "$file")"
  repo=$(cd "$here/.." && pwd)
  stage=${JOURNEYS_STAGE:-host}
  if [ "$stage" = host ]; then
    . "$here/blackbox_common.sh"
    bb_begin "${name//-/_}"
    "$repo/run.sh" /dump-version v.txt > "$work/build.out" 2>&1 || {
      tail -n 30 "$work/build.out" >&2
      exit 1
    }
    export JOURNEYS_REPO=$repo JOURNEYS_WORK=$work
    : > "$work/results.txt"
    JOURNEYS_STAGE=desktop bash "$self"
    local kept="$repo/build/release/$name" passed failed
    mkdir -p "$kept"
    rm -f "$kept/"*
    cp "$work"/*.png "$work"/player-*.out "$kept/" 2> /dev/null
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
    local groups=() display pid
    display=:$((90 + RANDOM % 100))
    while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((90 + RANDOM % 100)); done
    setsid Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 < /dev/null &
    groups+=("$!")
    export DISPLAY=$display
    for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
    setsid openbox > "$work/openbox.log" 2>&1 < /dev/null &
    groups+=("$!")
    JOURNEYS_STAGE=bus dbus-run-session -- bash "$self"
    for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2> /dev/null; wait "$pid" 2> /dev/null; done
    exit 0
  fi
  /usr/libexec/at-spi-bus-launcher --launch-immediately > "$work/atspi.log" 2>&1 &
  local atspi_pid=$! j
  player_pid=
  shot_number=0
  shots=$work
  pass=$label
  . "$here/desktop_blackbox_helpers.sh"
  for j in "$@"; do
    "journey_$j"
  done
  exit_player
  kill "$atspi_pid" 2> /dev/null
  exit 0
}
