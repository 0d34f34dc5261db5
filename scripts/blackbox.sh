#!/usr/bin/env bash
# What a newcomer does, end to end, in a temporary folder with a private
# home, configuration, cache and runtime folder: run.sh installs, builds and
# runs the program; a generated song plays on libsoundio's dummy device; a
# test component writes down every playback event; a second start ends the
# first. Exits non-zero with the crash log and the recorded events on
# failure. Writes nothing into the working tree.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
cleanup() {
  if [ -n "${player_pid:-}" ] && kill -0 "$player_pid" 2>/dev/null; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export TAMBERLYNE_SOUNDIO_BACKEND=dummy
# A runner's proxy must never receive the player's or ffmpeg's loopback
# requests.
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy=127.0.0.0/8,localhost,::1 NO_PROXY=127.0.0.0/8,localhost,::1

profile="$XDG_CONFIG_HOME/tamberlyne-v2"
crash_log="$profile/crash reports/crash.log"
events="$work/events.txt"
export TAMBERLYNE_PLAYBACK_RECORDER="$events"

fail() {
  echo "blackbox: $*" >&2
  echo "---- crash log ----" >&2
  cat "$crash_log" >&2 2>/dev/null || echo "(none)" >&2
  echo "---- recorded events ----" >&2
  cat "$events" >&2 2>/dev/null || echo "(none)" >&2
  exit 1
}

cd "$work"
"$repo/run.sh" /dump-version v.txt || fail "run.sh /dump-version failed"
[ -s "$work/v.txt" ] || fail "v.txt did not land in the caller's folder"

cmake --build "$repo/build/release" --target tam_playback_recorder >/dev/null
mkdir -p "$profile/user-components-x64/tam_playback_recorder"
cp "$repo/build/release/bin/components/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"

sox -n -r 44100 -c 2 -b 16 song.flac synth 3.5 sine 440

# Plays the song given as $1 and checks what the recorder and the crash log
# saw; then ends the program with a second start.
play_case() {
  local argument=$1 location="file://$work/song.flac"
  : > "$events"
  "$repo/run.sh" "$argument" > "$work/player.out" 2>&1 &
  player_pid=$!
  # A guard against a hang, not a speed goal.
  local waited=0
  until grep -q '^on_playback_stop' "$events" 2>/dev/null; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended early ($argument)"
    [ "$waited" -lt 600 ] || fail "no end of playback within 60 s ($argument)"
    sleep 0.1
    waited=$((waited + 1))
  done
  local expected seen
  expected=$(printf '%s\n' "on_playback_starting 1" "on_playback_new_track $location" "on_playback_time 1" \
    "on_playback_time 2" "on_playback_time 3" "on_playback_stop 1")
  seen=$(grep -E '^on_playback_(starting|new_track|time|stop) ' "$events" | sed -E 's/^(on_playback_starting [0-9]+) .*/\1/')
  [ "$seen" = "$expected" ] || fail "unexpected playback events ($argument); wanted:
$expected"
  grep -q "Launching ffmpeg:" "$crash_log" || fail "no ffmpeg launch in the crash log ($argument)"
  grep -qF "$work/song.flac" "$crash_log" || fail "the crash log does not name the song ($argument)"

  "$repo/run.sh" /exit >/dev/null 2>&1 || fail "run.sh /exit failed ($argument)"
  local status=0
  wait "$player_pid" || status=$?
  player_pid=
  [ "$status" -eq 0 ] || fail "the player exited with $status ($argument)"
}

play_case song.flac
play_case "$work/song.flac"
echo "blackbox: passed"
