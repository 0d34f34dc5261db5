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
  sleep 0.3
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

video_feeds_journeys=(video_load_feed_rows)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  vf_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_VF_INSIDE:-}" ]; then
    "$vf_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$vf_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$vf_here/../build/release" --target tam_extbin_probe > /dev/null || exit 1
    VIDEO_VF_INSIDE=1 exec "$vf_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_feeds_journeys <<< "$JOURNEYS_ONLY"
  . "$vf_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-feeds "${video_feeds_journeys[@]}"
fi
