#!/usr/bin/env bash
# A start with a long stored playlist, as a user with a big collection meets
# it: the playlist store holds one playlist of a million entries (files that
# need not exist), the player starts headless through run.sh and must finish
# its start ("Startup time" in the crash log), answer a second start's
# /dump-version, and end at a second start's /exit. The bound on the start
# is far above what a start costs that grows with the playlist, and far
# below what one costs that grows with its square (a million entries took
# hours); the time taken is printed. LONG_PLAYLIST_ENTRIES and
# LONG_PLAYLIST_BOUND (seconds) change the two.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
bb_begin long_playlist_blackbox
unset DISPLAY WAYLAND_DISPLAY

entries=${LONG_PLAYLIST_ENTRIES:-1000000}
bound=${LONG_PLAYLIST_BOUND:-60}

"$repo/run.sh" /dump-version v.txt > "$work/player.out" 2>&1 || fail "run.sh could not build the player"

# The store's files as the program writes them: the index, then the
# playlist's items, one location a line, written by a generator.
id=6B0E2C41-7D3A-4F19-9E55-2A8C1D4B7F60
mkdir -p "$profile/playlists-v2.0"
printf '\xEF\xBB\xBF%s:Long\r\n' "$id" > "$profile/playlists-v2.0/index.txt"
python3 - "$profile/playlists-v2.0/playlist-$id.kblite" "$entries" "$work/music" <<'PY'
import sys
path, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "w", encoding="utf-8", newline="\n") as out:
    out.write("\ufeff")
    out.writelines("file://%s/track-%07d.flac\n" % (folder, k) for k in range(count))
PY

started=$(date +%s.%N)
bb_start_player
waited=0
until grep -q "Startup time" "$crash_log" 2>/dev/null; do
  kill -0 "$player_pid" 2>/dev/null || fail "the player ended before its start was over"
  [ "$waited" -lt "$((bound * 10))" ] || fail "the start with $entries stored entries was not over within $bound s"
  sleep 0.1
  waited=$((waited + 1))
done
took=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$started" "$(date +%s.%N)")
echo "$bb_name: the start with $entries stored entries was over in $took s (bound $bound s)"
grep "Startup time\|Playlist #0 loaded" "$crash_log" | sed "s/^/$bb_name: /" || true

# The running player answers the next starts, and keeps every entry.
"$repo/run.sh" /dump-version v2.txt > /dev/null 2>&1 || fail "a second start's /dump-version failed"
[ -s "$work/v2.txt" ] || fail "a second start's /dump-version wrote nothing"
bb_exit_player "the start with $entries stored entries"
kept=$(wc -l < "$profile/playlists-v2.0/playlist-$id.kblite")
[ "$kept" -eq "$entries" ] || fail "the stored playlist holds $kept entries after the exit, not $entries"
echo "$bb_name: passed"
