#!/usr/bin/env bash
# The Music folder fills the media library: the player started on a fresh
# profile indexes $HOME/Music, follows files copied in and deleted while it
# runs, and a second start announces the stored tracks without reading any
# file again. An autoplaylist stored before the first start, bound to
# "artist HAS beatles AND %grade% GREATER 3", holds the tracks it selects,
# follows a retagged file, and is live again after a restart. Runs the player
# through run.sh from a temporary folder with a temporary home; prints the
# profile's crash and console logs on failure.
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
# The start-up file-type registration writes under the data home.
export XDG_DATA_HOME="$work/data"
unset TAMBERLYNE_REGISTRY_MACHINE
export TAMBERLYNE_SOUNDIO_BACKEND=dummy
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
echo 'XDG_MUSIC_DIR="$HOME/Music"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
profile="$XDG_CONFIG_HOME/tamberlyne-v2"
music="$HOME/Music"
mkdir -p "$music/sub"

tone="$work/tone.wav"
sox -n -r 44100 -c 2 "$tone" synth 1 sine 440 2>/dev/null
ffmpeg -v error -i "$tone" -metadata artist="The Beatles" -metadata grade=4 "$music/a.flac"
ffmpeg -v error -i "$tone" -metadata artist="Miles Davis" -metadata grade=2 "$music/b.flac"
ffmpeg -v error -i "$tone" "$work/d.flac"
cp "$tone" "$music/sub/c.wav"
ffmpeg -v error -i "$tone" -metadata artist="The Beatles" -metadata grade=5 "$work/e.flac"
ffmpeg -v error -i "$tone" -metadata artist="The Beatles" -metadata grade=2 "$work/f.flac"

# One playlist, bound by its stored property: flags 1, the query provider,
# the query, no sort. The query reads a tag of the files; %rating% would be
# the play statistics' own rating, which no tag changes.
playlists="$profile/playlists-v2.0"
id=11111111-2222-3333-4444-555555555555
autoplaylist_key=82F16555-7ACB-438C-9C4B-55E1D84D1564
binding=01000000F453B651D7A2104899BD06724712175A280000006172746973742048415320626561746C657320414E4420256772616465252047524541544552203300000000
mkdir -p "$playlists"
printf '%s:Beatles\r\n' "$id" >"$playlists/index.txt"
sqlite3 "$playlists/playlist-$id-props.sqlite" \
  "CREATE TABLE props (key TEXT UNIQUE PRIMARY KEY NOT NULL, data BLOB);
   CREATE TABLE markers (key TEXT UNIQUE PRIMARY KEY NOT NULL, value INTEGER NOT NULL);
   INSERT INTO props VALUES ('$autoplaylist_key', X'$binding');"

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

# grep -q reads from <(...), not a pipe: it ends at the first match, and
# under pipefail the writer it leaves behind would fail the pipe.
has_media() {
  grep -q -- "/Music/$1\$" <(media_rows)
}

lacks_media() {
  media_rows >/dev/null && ! grep -q -- "/Music/$1\$" <(media_rows)
}

# The file names the autoplaylist's item file lists, sorted, one a line.
playlist_names() {
  local file="$playlists/playlist-$id.kblite"
  [ -f "$file" ] || return 1
  sed -e '1s/^\xEF\xBB\xBF//' -e 's/\t.*//' -e 's#.*/##' "$file" | sort
}

playlist_is() {
  [ "$(playlist_names | tr '\n' ' ')" = "$1" ]
}

binding_kept() {
  [ "$(query "$playlists/playlist-$id-props.sqlite" \
    "SELECT hex(data) FROM props WHERE key = '$autoplaylist_key';")" = "$binding" ]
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
wait_for "the autoplaylist does not list exactly a.flac" playlist_is "a.flac "

# Retagged into a new file moved over the old one, as a tag editor would.
ffmpeg -v error -i "$tone" -metadata artist="The Beatles" -metadata grade=5 "$work/b-new.flac"
mv "$work/b-new.flac" "$music/b.flac"
wait_for "the retagged b.flac did not join the autoplaylist" playlist_is "a.flac b.flac "

cp "$work/d.flac" "$music/d.flac"
wait_for "d.flac, copied in while the player runs, has no media row" has_media d.flac

rm "$music/b.flac"
wait_for "the deleted b.flac keeps its media row" lacks_media b.flac

stop_player

# The second start reads no file again: the track database stays as it was
# until the player exits.
before=$(stat -c %.9Y "$profile/metadb.sqlite")
start_player
wait_for "the second start lost the stored tracks" has_media d.flac
# Time for the start-up rescan, which finds every file unchanged.
sleep 3
after=$(stat -c %.9Y "$profile/metadb.sqlite")
[ "$before" = "$after" ] || fail "the second start wrote metadb.sqlite before its exit"

# The binding is live again, not merely its saved entries.
binding_kept || fail "the autoplaylist's stored binding changed"
cp "$work/e.flac" "$work/f.flac" "$music/"
wait_for "e.flac did not join the autoplaylist after the restart" playlist_is "a.flac e.flac "
wait_for "f.flac has no media row" has_media f.flac
stop_player
playlist_is "a.flac e.flac " || fail "f.flac joined the autoplaylist"
binding_kept || fail "the autoplaylist's stored binding changed at exit"

echo "library check: the Music folder filled the library and followed its changes; the autoplaylist followed the library"
