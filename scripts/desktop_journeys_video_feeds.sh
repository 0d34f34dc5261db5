#!/usr/bin/env bash
# The video plug-in's feed windows as a person meets them, on a private
# desktop (Xvfb with openbox, the player on the GTK backend) in a network of
# its own, driven from outside with xdotool and read with the accessibility
# reader. The site's Data API is the python3 TLS stand-in of
# scripts/video_feeds_blackbox.sh (scripts/video_feeds_peers.sh: 70 results
# for "cats" in two pages), reached through the plug-in's test network
# hooks, which the probe component of the profile sets from its
# environment:
#   video_load_feed_rows  a second start with "/command:Load channel or
#                         playlist...", the search's address typed, Tab,
#                         a limit of 100, Enter: the main window's playlist
#                         view lists results 1-70 in order and nothing else,
#                         stored at the exit as a playlist beside the first
#                         one, which holds the song added before alone, and
#                         named "cats" after the search; the
#                         stand-in was asked for two pages, the
#                         second with the first reply's token.
#   video_feed_rows       the search's address added to a new playlist
#                         (its single row pictured), then given on the
#                         command line of a second start, which opens and
#                         plays it; an outside
#                         extractor stand-in answers each result with a
#                         short tone on a loopback web server, so results
#                         play in turn: rows 1-50 read as the results'
#                         titles in order and row 51 as the continuation,
#                         then, once the continuation played, rows 51-70 as
#                         results 51-70; the main window's picture after
#                         the first portion differs from the one of the
#                         single search entry over the rows' area, and the
#                         rows reach the area's bottom edge.
#
# Every wait is a poll that fails after 60 s.
#
# Run alone: bash scripts/desktop_journeys_video_feeds.sh; the helpers come
# from scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

. "$(dirname "${BASH_SOURCE[0]}")/video_feeds_peers.sh"
vf_searches() { grep -c '"path": "/deridod/v3/search"' "$vf_dir/api.log"; }
vf_load_windows() { xdotool search --onlyvisible --name '^Load channel or playlist\.\.\.$' 2> /dev/null; }
vf_load_window_count_is() { test "$(vf_load_windows | grep -c .)" -eq "$1"; }
vf_cats() { for n in $(seq "$1" "$2"); do printf "%02d. Cat %d\n" "$n" "$n"; done | paste -sd "|"; }
# The entries of a stored playlist, one address a line.
vf_entries() { sed -e '1s/^\xEF\xBB\xBF//' -e 's/\t.*//' "$1" | grep -v '^$'; }
vf_rows_are() { test "$(rows_text)" = "$1"; }

journey_video_load_feed_rows() {
  local name=video_load_feed_rows w tokens names
  exit_player
  # The key goes into the plug-in's component file, which the first exit
  # of a new profile writes.
  if [ ! -f "$profile/configuration/tam_deridod.so.cfg" ]; then
    start_player || { fail_journey $name "the main window did not appear"; return; }
    exit_player
  fi
  vf_store_api_key "$profile/configuration/tam_deridod.so.cfg" || { fail_journey $name "could not store the data-API key"; return; }
  vf_api_begin || { fail_journey $name "the stand-in Data API did not start: $(tail -n 3 "$vf_dir/api.err" "$vf_dir/openssl.out" 2> /dev/null)"; vf_api_end; return; }
  start_player || { fail_journey $name "the main window did not appear"; vf_api_end; return; }
  # The first playlist holds a song, so that a playlist of its own is seen.
  tone "$music/kept.flac" 440 1 Kept
  "$program" /add "$music/kept.flac" > /dev/null 2>&1
  until_true 60 vf_rows_are "1. Kept" || { fail_journey $name "the song added shows as '$(rows_text)'"; vf_api_end; return; }
  "$program" "/command:Load channel or playlist..." > /dev/null 2>&1
  until_true 60 vf_load_window_count_is 1 || { fail_journey $name "no load-feed window after the second start"; vf_api_end; return; }
  w=$(vf_load_windows)
  xdotool windowactivate --sync "$w" 2> /dev/null || xdotool windowfocus --sync "$w"
  wait_for 10 "the load-feed window to have the focus" window_active "$w"
  xdotool type --delay 5 "zu+search://deridod.api?query=cats"
  xdotool key Tab ctrl+a
  xdotool type --delay 5 100
  xdotool key Return
  until_true 60 vf_load_window_count_is 0 || { fail_journey $name "Enter left the window open"; vf_api_end; return; }
  if ! until_true 60 vf_rows_are "$(vf_cats 1 70)"; then
    fail_journey $name "the playlist view lists '$(rows_text | cut -c 1-300)' ($("${reader[@]}" rows "$player_pid" 2> /dev/null | grep -c .) rows)"
    vf_api_end
    return
  fi
  shot load-feed-rows
  tokens=$(python3 -c '
import json, sys
print(" ".join(str(dict(json.loads(l)["query"]).get("pageToken")) for l in open(sys.argv[1]) if "\"/deridod/v3/search\"" in l))' "$vf_dir/api.log")
  exit_player
  cp "$vf_dir/api.log" "$work/player-feeds-api.out"
  vf_api_end
  # Stored at the exit: a playlist of its own holds results 1-70 in order,
  # beside the first one, which still holds the song alone.
  local f kept=0 stored=0 other=0 seen=
  for f in "$profile"/playlists-v2.0/playlist-*.kblite; do
    [ -e "$f" ] || continue
    if [ "$(vf_entries "$f")" = "file://$music/kept.flac" ]; then
      kept=$((kept + 1))
    elif [ "$(vf_entries "$f")" = "$(for n in $(seq 1 70); do echo "zu+https://www.deridod.test/watch?v=vid$n"; done)" ]; then
      stored=$((stored + 1))
    elif [ -n "$(vf_entries "$f")" ]; then
      other=$((other + 1))
      seen="$seen $(vf_entries "$f" | head -n 1)"
    fi
  done
  if [ "$kept $stored $other" != "1 1 0" ]; then
    fail_journey $name "stored: $kept playlists of the song alone, $stored of results 1-70, $other others:$seen"
    return
  fi
  # The new playlist is named after the search.
  names=$(sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' -e 's/^[^:]*://' "$profile/playlists-v2.0/index.txt" 2> /dev/null | paste -sd '|')
  if [ "$names" != "Default|cats" ]; then
    fail_journey $name "the stored playlists' names: '$names'"
    return
  fi
  if [ "$tokens" != "None T2" ]; then
    fail_journey $name "the search requests' page tokens: '$tokens'"
    return
  fi
  pass_journey $name "the typed search with a limit of 100 listed results 1 to 70 in order in a new playlist named cats, stored beside the first; two pages asked, the second with the token"
}

# The recorder's events: "on_playback_new_track URL" at each track.
vf_played() { grep -qxF "on_playback_new_track $1" "$vf_rows_dir/events" 2> /dev/null; }
# vf_band_ink PNG X Y W H: the pixels of the band that differ from its
# commonest colour.
vf_band_ink() { "${reader[@]}" ink "$@" 2> /dev/null; }
vf_rows_count_is() { test "$("${reader[@]}" rows "$player_pid" 2> /dev/null | grep -c .)" -eq "$1"; }

vf_rows_end() {
  exit_player
  [ -n "${vf_www_pid:-}" ] && kill -TERM -- "-$vf_www_pid" 2> /dev/null
  [ -n "${vf_www_pid:-}" ] && wait "$vf_www_pid" 2> /dev/null
  vf_www_pid=
  unset TAMBERLYNE_PLAYBACK_RECORDER
  rm -rf "$profile/user-components-x64/tam_playback_recorder"
  vf_api_end
}
vf_rows_fail() {
  fail_journey "$1" "$2"
  # The plug-in's log is written out in blocks: the player ends first.
  exit_player
  cp "$vf_rows_dir/events" "$work/player-feed-rows-events.out" 2> /dev/null
  cp "$vf_rows_dir/zu.log" "$work/player-feed-rows-zu.out" 2> /dev/null
  cp "$vf_dir/api.log" "$work/player-feed-rows-api.out" 2> /dev/null
  { echo "connect-to: ${TAM_EXTBIN_PROBE_CONNECT_TO:-}"; echo "port file: $(cat "$vf_dir/api.port" 2> /dev/null)"; cat "$vf_dir/api.err" 2> /dev/null; } > "$work/player-feed-rows-api-peer.out"
  vf_rows_end
}

journey_video_feed_rows() {
  local name=video_feed_rows search="zu+search://deridod.api?query=cats" d port view ax ay aw ah h wx wy
  local continuation="zu+search://deridod.api?query=cats&page=T2&limit=50&pos=50" n before after diff
  vf_rows_dir="$work/feed-rows"
  d=$vf_rows_dir
  exit_player
  mkdir -p "$d/www"
  vf_tone "$d/www/tone.m4a" 1 || { fail_journey $name "ffmpeg could not make the tone"; return; }
  # As the stand-in's port file: an old one goes before the server starts.
  rm -f "$d/www.out"
  setsid /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$d/www" > "$d/www.out" 2>&1 < /dev/null &
  vf_www_pid=$!
  until_true 60 grep -qs "port [0-9]*" "$d/www.out" || { vf_rows_fail $name "the tone's web server did not start: $(tail -n 3 "$d/www.out")"; return; }
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$d/www.out" | head -n 1)
  vf_extractor "$d/extractor" "http://127.0.0.1:$port/tone.m4a"
  vf_api_begin || { vf_rows_fail $name "the stand-in Data API did not start: $(tail -n 3 "$vf_dir/api.err" "$vf_dir/openssl.out" 2> /dev/null)"; return; }
  mkdir -p "$profile/user-components-x64/tam_playback_recorder"
  cp "$repo/build/release/bin/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"
  : > "$d/events"
  export TAMBERLYNE_PLAYBACK_RECORDER="$d/events"
  # The outside extractor, the "external" one and preferred, and the
  # plug-in's log, kept when the journey fails; the extractor's path is
  # stored with the player ended.
  printf '{"log":{"path":"%s","core":"debug"},"ytdl":{"source":"external","prefer":true}}' "$d/zu.log" > "$d/settings.json"
  start_player /zu_load_config "$d/settings.json" || { vf_rows_fail $name "the main window did not appear"; return; }
  exit_player
  python3 "$repo/scripts/store_extractor_path.py" "$profile/configuration/tam_deridod.so.cfg" "$d/extractor" ||
    { vf_rows_fail $name "could not store the extractor's path"; return; }
  vf_store_api_key "$profile/configuration/tam_deridod.so.cfg" || { vf_rows_fail $name "could not store the data-API key"; return; }

  start_player || { vf_rows_fail $name "the main window did not appear"; return; }
  # A new playlist, empty, then the search's address from the command line.
  menu f 4
  until_true 60 vf_rows_count_is 0 || { vf_rows_fail $name "the new playlist shows '$(rows_text)'"; return; }
  "$program" /add "$search" > /dev/null 2>&1
  until_true 60 vf_rows_count_is 1 || { vf_rows_fail $name "the search's address shows as '$(rows_text)'"; return; }
  view=$("${reader[@]}" view "$player_pid" 2> /dev/null) || { vf_rows_fail $name "the reader found no playlist view"; return; }
  read -r ax ay aw ah < <(echo "$view" | sed -n 's/^area //p')
  h=$(echo "$view" | sed -n 's/^row_height //p')
  # The rows' area in the main window's picture.
  wx=$(xwininfo -id "$main_id" | sed -n 's/.*Absolute upper-left X: *//p')
  wy=$(xwininfo -id "$main_id" | sed -n 's/.*Absolute upper-left Y: *//p')
  ax=$((ax - wx)) ay=$((ay - wy))
  before="$work/feed-rows-before.png" after="$work/feed-rows-after.png"
  import -window "$main_id" "$before" || { vf_rows_fail $name "no picture of the main window"; return; }

  # The search's address on the command line of a second start opens it:
  # the playlist holds it alone, and it plays.
  "$program" "$search" > /dev/null 2>&1
  until_true 60 vf_played "$search" || { vf_rows_fail $name "the search entry did not play: $(head -n 5 "$d/events" | paste -sd '|')"; return; }
  until_true 60 vf_played "zu+https://www.deridod.test/watch?v=vid1" ||
    { vf_rows_fail $name "result 1 did not play: $(head -n 5 "$d/events" | paste -sd '|'); rows '$(rows_text | cut -c 1-200)'"; return; }
  # The first portion in place of the entry: results 1-50, then the
  # continuation, read before the continuation's turn comes.
  if ! until_true 60 vf_rows_are "$(vf_cats 1 50)|51. zu+search://deridod"; then
    vf_rows_fail $name "after the first play the rows read '$(rows_text | cut -c 1-300)' ... '$(rows_text | tr '|' '\n' | tail -n 3 | paste -sd '|')'"
    return
  fi
  import -window "$main_id" "$after" || { vf_rows_fail $name "no picture of the main window after the play"; return; }
  # The rows' area differs from the picture of the single entry, and holds
  # rows down to its bottom edge: the last whole row's band has text, where
  # before it was background alone.
  diff=$(compare -metric AE -crop "${aw}x${ah}+${ax}+${ay}" "$before" "$after" null: 2>&1 | sed 's/ .*//')
  local bottom=$((ay + ah - 2 * h)) ink_before ink_after
  ink_before=$(vf_band_ink "$before" "$ax" "$bottom" "$aw" "$h")
  ink_after=$(vf_band_ink "$after" "$ax" "$bottom" "$aw" "$h")
  if ! [ "${diff:-0}" -gt 0 ] 2> /dev/null || ! [ "${ink_after:-0}" -gt 0 ] 2> /dev/null || [ "${ink_before:-1}" != 0 ]; then
    vf_rows_fail $name "the rows' area (${aw}x${ah}+${ax}+${ay}): $diff pixels differ; the band above its bottom edge has $ink_before pixels of text before, $ink_after after"
    return
  fi
  # Each result plays in its turn, then the continuation, replaced by
  # results 51-70.
  for n in $(seq 1 50); do
    until_true 60 vf_played "zu+https://www.deridod.test/watch?v=vid$n" ||
      { vf_rows_fail $name "result $n did not play: $(tail -n 3 "$d/events" | paste -sd '|')"; return; }
  done
  until_true 60 vf_played "$continuation" || { vf_rows_fail $name "the continuation did not play: $(tail -n 3 "$d/events" | paste -sd '|')"; return; }
  if ! until_true 60 vf_rows_are "$(vf_cats 1 70)"; then
    vf_rows_fail $name "after the continuation played rows 51 on read '$(rows_text | tr '|' '\n' | tail -n +51 | paste -sd '|')'"
    return
  fi
  vf_rows_end
  pass_journey $name "the search given on the command line was replaced in place by results 1 to 50 and the continuation, which in its turn gave results 51 to 70; the rows' area filled to its bottom edge ($diff pixels differ)"
}

video_feeds_journeys=(video_load_feed_rows video_feed_rows)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  vf_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_VF_INSIDE:-}" ]; then
    "$vf_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$vf_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$vf_here/../build/release" --target tam_extbin_probe tam_playback_recorder > /dev/null || exit 1
    VIDEO_VF_INSIDE=1 exec "$vf_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_feeds_journeys <<< "$JOURNEYS_ONLY"
  . "$vf_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-feeds "${video_feeds_journeys[@]}"
fi
