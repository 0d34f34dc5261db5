#!/usr/bin/env bash
# The Music folder fills the media library: the player started on a fresh
# profile indexes $HOME/Music, follows files copied in and deleted while it
# runs, and a second start announces the stored tracks without reading any
# file again. Runs the player through run.sh from a temporary folder with a
# temporary home; prints the profile's crash and console logs on failure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

for tool in sox ffmpeg sqlite3; do
  command -v "$tool" >/dev/null || { echo "library check: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
player_pid=""
cleanup() {
  if [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
export TAMBERLYNE_SOUNDIO_BACKEND=dummy
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
echo 'XDG_MUSIC_DIR="$HOME/Music"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
profile="$XDG_CONFIG_HOME/tamberlyne-v2"
music="$HOME/Music"
mkdir -p "$music/sub"

tone="$work/tone.wav"
sox -n -r 44100 -c 2 "$tone" synth 1 sine 440 2>/dev/null
ffmpeg -v error -i "$tone" -metadata artist="The Beatles" -metadata rating=4 "$music/a.flac"
ffmpeg -v error -i "$tone" -metadata artist="Miles Davis" -metadata rating=2 "$music/b.flac"
ffmpeg -v error -i "$tone" "$work/d.flac"
cp "$tone" "$music/sub/c.wav"

fail() {
  echo "library check failed: $*" >&2
  echo "--- player output" >&2
  cat "$work/player.log" >&2 2>/dev/null || true
  find "$profile" \( -name 'crash.log' -o -name 'console-*.txt' \) -print 2>/dev/null | while read -r log; do
    echo "--- $log" >&2
    cat "$log" >&2
  done
  exit 1
}

start_player() {
  (cd "$work" && exec "$repo/run.sh" >>"$work/player.log" 2>&1) &
  player_pid=$!
}

# Asks the running player to exit through a second start; the first one must
# end with exit code 0.
stop_player() {
  (cd "$work" && "$repo/run.sh" /exit >>"$work/player.log" 2>&1) || fail "run.sh /exit failed"
  local code=0
  wait "$player_pid" || code=$?
  player_pid=""
  [ "$code" -eq 0 ] || fail "the player ended with exit code $code"
}

store() {
  local found
  found=$(find "$profile/library-v2.0" -name content.sqlite 2>/dev/null | head -n 2)
  [ "$(printf '%s\n' "$found" | grep -c .)" -eq 1 ] || return 1
  printf '%s\n' "$found"
}

query() {
  sqlite3 -cmd '.timeout 5000' "$1" "$2" 2>/dev/null
}

# Polls every 0.2 s until the condition holds; fails after 60 s (a bound for
# failure, not a speed goal).
wait_for() {
  local what=$1
  shift
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  fail "$what"
}

media_rows() {
  local file
  file=$(store) || return 1
  query "$file" "SELECT name FROM media WHERE name LIKE '0+%' ORDER BY name;"
}

has_media() {
  media_rows | grep -q -- "/Music/$1\$"
}

lacks_media() {
  media_rows >/dev/null && ! media_rows | grep -q -- "/Music/$1\$"
}

three_tracks() {
  [ "$(media_rows | grep -c -e '/Music/a.flac$' -e '/Music/b.flac$' -e '/Music/sub/c.wav$')" -eq 3 ] || return 1
  local db="$profile/metadb.sqlite"
  [ -f "$db" ] || return 1
  local n=0 tail
  for tail in Music/a.flac Music/b.flac Music/sub/c.wav; do
    n=$((n + $(query "$db" "SELECT COUNT(*) FROM metadb WHERE name LIKE '%/$tail' AND length(info) > 0;")))
  done
  [ "$n" -eq 3 ]
}

start_player
wait_for "the three files of the Music folder did not become tracks" three_tracks

cp "$work/d.flac" "$music/d.flac"
wait_for "d.flac, copied in while the player runs, has no media row" has_media d.flac

rm "$music/b.flac"
wait_for "the deleted b.flac keeps its media row" lacks_media b.flac

stop_player

# The second start reads nothing: the track database stays as it was until
# the player exits.
before=$(stat -c %.9Y "$profile/metadb.sqlite")
start_player
wait_for "the second start lost the stored tracks" has_media d.flac
# Time for the start-up rescan, which finds every file unchanged.
sleep 3
after=$(stat -c %.9Y "$profile/metadb.sqlite")
[ "$before" = "$after" ] || fail "the second start wrote metadb.sqlite before its exit"
stop_player

echo "library check: the Music folder filled the library and followed its changes"
