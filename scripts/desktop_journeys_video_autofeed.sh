#!/usr/bin/env bash
# The video plug-in's auto-updated playlists as a person meets them, on a
# private desktop (Xvfb with openbox, the player on the GTK backend) in a
# network of its own, driven from outside with xdotool and read with the
# accessibility reader, cell by cell. The site is the python3 TLS
# stand-in of scripts/video_feeds_peers.sh, answering for the Data API's
# host and the site's web host, whose feed of the site playlist PL1 the
# journey changes between updates:
#   video_auto_feed  the site playlist "zu+playlist://deridod.test?id=PL1"
#                    added to the playlist binds it as a feed, listed in the
#                    window "/command:Auto-updated Playlists" opens; the
#                    row's "Update" (right click, menu) inserts the feed's
#                    30 songs above the playlist's row; the reader reads
#                    the row under its group, the playlist's name, and its
#                    Last Run cell, empty before, shows the update's time;
#                    the site's feed gains two songs and "Update" again
#                    inserts exactly those two at the top (32 songs, none
#                    twice) and Last Run shows its time; the row's
#                    Statistics window reads both updates' lines, each time
#                    inside its update's bounds; the site's feed was asked
#                    twice and the log names the playlist once for the two
#                    songs; after an exit and a new start the window lists
#                    the feed again under its group, with the same Last
#                    Run. There the feed's "Set update interval" takes
#                    "60s" (shown as "1m") and its check box, switched on
#                    from the keyboard, brings an update about 5 s later
#                    that finds no new song: nothing inserted, no
#                    statistics line, Last Run moved. The player ends, the
#                    next run's time passes while it is down, and after a
#                    new start the feed's next request comes 10-69 s after
#                    it (Next Run shows such a time), again inserting
#                    nothing and writing no line.
#
# Every wait is a poll that fails after 60 s, the one for the update after
# the last start after 90 s.
#
# Run alone: bash scripts/desktop_journeys_video_autofeed.sh; the helpers
# come from scripts/desktop_blackbox_helpers.sh. Each journey_... function
# prints "PASS name ..." or "FAIL name: what was seen".

. "$(dirname "${BASH_SOURCE[0]}")/video_feeds_peers.sh"

# va_feed FILE FIRST: the site's feed of PL1, "PL1 songs", in FILE: songs
# "Song FIRST" ... "Song 32", newest first. Written beside and moved in, so
# that the stand-in never reads half of it.
va_feed() {
  python3 - "$1.new" "$2" <<'PY' && mv -f "$1.new" "$1"
import sys

entries = "".join("<entry><yt:videoId>song%d</yt:videoId><title>Song %d</title>"
                  "<media:group><media:title>Song %d</media:title></media:group></entry>" % (n, n, n)
                  for n in range(int(sys.argv[2]), 33))
open(sys.argv[1], "w").write('<?xml version="1.0" encoding="UTF-8"?><feed xmlns:yt="urn:test:yt"'
                             ' xmlns:media="urn:test:media" xmlns="urn:test:atom"><title>PL1 songs</title>'
                             + entries + "</feed>")
PY
}
# The stand-in's replies: the playlist PL1 "PL1 songs" of 30 items, and
# its feed from the file va_feed writes, at first songs 3-32.
va_replies() {
  va_feed "$vf_dir/feed.xml" 3 || return 1
  python3 - "$1" "$vf_dir/feed.xml" <<'PY'
import json, sys

playlist = {"kind": "deridod#playlistListResponse", "pageInfo": {"totalResults": 1},
            "items": [{"kind": "deridod#playlist", "id": "PL1", "snippet": {"title": "PL1 songs"},
                       "contentDetails": {"itemCount": 30}}]}
json.dump({"/deridod/v3/playlists": [{"body": json.dumps(playlist)}],
           "/feeds/videos.xml": [{"type": "application/atom+xml", "body_file": sys.argv[2]}]},
          open(sys.argv[1], "w"))
PY
}

va_auto_window() { xdotool search --onlyvisible --name '^Auto-updated Playlists$' 2> /dev/null | head -n 1; }
va_auto_shown() { test -n "$(va_auto_window)"; }
va_auto_gone() { test -z "$(va_auto_window)"; }
va_stats_window() { xdotool search --onlyvisible --name '^Statistics$' 2> /dev/null | head -n 1; }
va_stats_shown() { test -n "$(va_stats_window)"; }
va_stats_gone() { test -z "$(va_stats_window)"; }
va_requests() { grep -c "\"path\": \"$1\"" "$vf_dir/api.log"; }
# The auto-updated window as the reader hears it: each object's role and
# name, one a line.
va_auto_tree() { "${reader[@]}" tree "$player_pid" "Auto-updated Playlists" 2> /dev/null | paste -sd '|' | cut -c 1-400; }
va_auto_has() { "${reader[@]}" find_showing "$player_pid" "Auto-updated Playlists" "list item" "$1" > /dev/null 2>&1; }
va_menu_has() { "${reader[@]}" find_showing "$player_pid" "*" "menu item" "$1" > /dev/null 2>&1; }
# va_auto_menu ENTRY: a click and a right click on the feed's row, then
# ENTRY of its menu.
va_auto_menu() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "Auto-updated Playlists" "list item" "PL1 songs" 2> /dev/null) ||
    return 1
  xdotool mousemove $xy click 1
  xdotool mousemove $xy click 3
  until_true 60 va_menu_has "$1" || return 1
  xy=$("${reader[@]}" find_showing "$player_pid" "*" "menu item" "$1" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
}
# The auto-updated window's list as the reader walks it cell by cell:
# "group NAME", "row GROUP NAME", "cell GROUP ROW HEADER TEXT", tab-separated.
va_cells() {
  /usr/bin/python3 "$repo/platform/ui/backend/gtk/accessibility/tests/atspi_client.py" "$player_pid" cells \
    "Auto-updated Playlists" 2> /dev/null
}
# The feed's row as the reader hears it under its group, the playlist
# "Default": its group line, its row line and its cells, one a line.
va_feed_read() { va_cells | awk -F'\t' '($1 == "group" && $2 == "Default") || ($2 == "Default" && $3 == "PL1 songs")'; }
va_feed_read_under_group() {
  local read
  read=$(va_feed_read | cut -f 1 | uniq | paste -sd ' ')
  [ "$read" = "group row cell" ]
}
# The Last Run cell of the feed's row in the group "Default"; false when
# the reader finds no such cell.
va_last_run() {
  va_cells | awk -F'\t' '$1 == "cell" && $2 == "Default" && $3 == "PL1 songs" && $4 == "Last Run" {print $5; found = 1}
    END {exit !found}'
}
va_last_run_is() { test "$(va_last_run)" = "$1"; }
# va_last_run_since BEFORE: whether the Last Run cell shows a time not
# before BEFORE (seconds since the epoch) and not after now.
va_last_run_since() {
  local text
  text=$(va_last_run) && va_time_in "$text" "$1" "$(date +%s)"
}
va_stats_text() { "${reader[@]}" text "$player_pid" "Statistics" 2> /dev/null | tr -d '\r' | grep -v '^$' | paste -sd '|'; }

# The rows the playlist view should list: songs FIRST-32 numbered from 1,
# then the site playlist's own row.
va_feed_rows() {
  local n=0 song
  for song in $(seq "$1" 32); do n=$((n + 1)); printf "%02d. Song %d\n" "$n" "$song"; done
  printf "%02d. [Playlist CD1 #01] PL1 songs\n" $((n + 1))
}
va_rows_are() { test "$("${reader[@]}" rows "$player_pid" 2> /dev/null)" = "$1"; }
# The window's times: "HH:MM:SS" today, "MM/DD/YY HH:MM:SS" on another day.
va_time='(([0-9]{2}/[0-9]{2}/[0-9]{2} )?[0-9]{2}:[0-9]{2}:[0-9]{2})'
# va_shown_seconds TIME NOT_AFTER: the window's TIME in seconds since the
# epoch; a time of day alone is the latest one not after NOT_AFTER (a day
# back past midnight).
va_shown_seconds() {
  local at
  [[ "$1" =~ ^$va_time$ ]] || return 1
  [ -n "${BASH_REMATCH[2]}" ] && { date -d "$1" +%s; return; }
  at=$(date -d "$(date -d "@$2" +%F) $1" +%s) || return 1
  [ "$at" -gt "$2" ] && at=$((at - 86400))
  echo "$at"
}
# va_time_in TIME BEFORE AFTER: whether the window's TIME lies within
# BEFORE and AFTER (seconds since the epoch).
va_time_in() {
  local at
  at=$(va_shown_seconds "$1" "$3") && [ "$at" -ge "$2" ] && [ "$at" -le "$3" ]
}
# va_stats_times_in TEXT BEFORE1 AFTER1 BEFORE2 AFTER2: whether TEXT is
# the two lines "TIME, fetched 30 items" and "TIME, fetched 2 items", each
# time within its update's bounds.
va_stats_times_in() {
  [[ "$1" =~ ^$va_time,\ fetched\ 30\ items\|$va_time,\ fetched\ 2\ items$ ]] &&
    va_time_in "${BASH_REMATCH[1]}" "$2" "$3" && va_time_in "${BASH_REMATCH[3]}" "$4" "$5"
}

# Ends the player with /exit and waits for it: what it stores and its log
# are written on the way out, which a loaded machine can make long.
va_player_gone() { ! player_alive; }
va_exit() {
  "$program" /exit > /dev/null 2>&1
  until_true 60 va_player_gone || return 1
  exit_player
}

# The feed row's cell under the column HEADER; false when the reader finds
# no such cell.
va_cell() {
  va_cells | awk -F'\t' -v header="$1" '$1 == "cell" && $2 == "Default" && $3 == "PL1 songs" && $4 == header {print $5; found = 1}
    END {exit !found}'
}
va_cell_is() { test "$(va_cell "$1")" = "$2"; }
va_checked_is() {
  test "$("${reader[@]}" checked "$player_pid" "Auto-updated Playlists" "list item" "PL1 songs" 2> /dev/null)" = "$1"
}
# va_next_run_from SECONDS: whether Next Run shows a time not before
# SECONDS (since the epoch); sets va_next_run to it. A time of day alone is
# taken as the latest one within the coming hour.
va_next_run_from() {
  local text
  text=$(va_cell "Next Run") && va_next_run_text_from "$text" "$1"
}
va_next_run_text_from() {
  local at
  at=$(va_shown_seconds "$1" $(($(date +%s) + 3600))) && [ "$at" -ge "$2" ] && va_next_run=$at
}
# va_rescheduled_from SECONDS N: whether Next Run shows a time not before
# SECONDS, kept in va_next_run, or the update has already begun, va_next_run
# left empty: Next Run reads "running", or the feed has been asked more than
# N times by the end of the read (the time read may then be the one after
# the update).
va_rescheduled_from() {
  local text
  va_next_run=
  text=$(va_cell "Next Run") || return 1
  va_feed_requests_from $(($2 + 1)) && return 0
  [[ "$text" == running* ]] && return 0
  va_next_run_text_from "$text" "$1"
}
va_interval_window() { xdotool search --onlyvisible --name '^Set update interval$' 2> /dev/null | head -n 1; }
va_interval_shown() { test -n "$(va_interval_window)"; }
va_interval_gone() { test -z "$(va_interval_window)"; }
va_interval_text_is() { test "$("${reader[@]}" text "$player_pid" "Set update interval" 2> /dev/null)" = "$1"; }
va_feed_requests_from() { [ "$(va_requests /feeds/videos.xml)" -ge "$1" ]; }
# va_request_time N: when the stand-in got the Nth request for the site's
# feed, in whole seconds since the epoch, rounded down.
va_request_time() {
  python3 - "$vf_dir/api.log" "$1" <<'PY'
import json, sys

times = [e["time"] for e in map(json.loads, open(sys.argv[1])) if e["path"] == "/feeds/videos.xml"]
print(int(times[int(sys.argv[2]) - 1]))
PY
}
# The log's update lines, in order, joined by "|".
va_log_updates() { tr -d '\r' < "$1" | grep -o 'auto-updated playlists: fetched .*' | paste -sd '|'; }
# va_update_found_nothing N: after the feed's request N + 1 the update
# ends (Next Run a time an interval after the request again) with Last Run
# the update's time and the playlist as before, exactly the 32 songs and
# its row. Sets va_at to the request's time, va_why on a failure.
va_update_found_nothing() {
  local nth=$(($1 + 1))
  va_at=$(va_request_time "$nth") || { va_why="the stand-in's log names no request $nth"; return 1; }
  until_true 60 va_next_run_from $((va_at + 60)) ||
    { va_why="after the request at $(date -d "@$va_at" +%T) Next Run reads '$(va_cell "Next Run")'"; return 1; }
  until_true 60 va_last_run_since "$va_at" ||
    { va_why="after the request at $(date -d "@$va_at" +%T) Last Run reads '$(va_last_run)'"; return 1; }
  # The update has ended: what it would have inserted is in the playlist.
  va_rows_are "$(va_feed_rows 1)" ||
    { va_why="the update that found no new song left the rows '$(rows_text | cut -c 1-400)'"; return 1; }
}

# va_update WHICH FIRST: the feed row's Update leaves the playlist with the
# feed's songs from "Song FIRST" on above its row, and Last Run shows a time
# since the update began. Sets va_before and va_after to the times around
# the rows' change, va_why on a failure, WHICH ("first", "second") telling
# which update it was.
va_update() {
  va_before=$(date +%s)
  va_auto_menu Update || { va_why="no Update in the feed row's menu the $1 time: $(va_auto_tree)"; return 1; }
  until_true 60 va_rows_are "$(va_feed_rows "$2")" ||
    { va_why="the $1 update left the rows '$(rows_text | cut -c 1-400)'"; return 1; }
  va_after=$(date +%s)
  until_true 60 va_last_run_since "$va_before" ||
    { va_why="after the $1 update begun at $(date -d "@$va_before" +%T) the Last Run cell reads '$(va_last_run)'"; return 1; }
}
# va_restart WHEN: a new start shows the playlist with the feed's 32 songs
# above its row, and the command opens the auto-updated window. Sets
# va_shown to the time the main window showed, va_why on a failure, with
# WHEN ("after ...") telling which start it was.
va_restart() {
  start_player || { va_why="the main window did not appear $1"; return 1; }
  va_shown=$(date +%s)
  until_true 60 va_rows_are "$(va_feed_rows 1)" ||
    { va_why="$1 the playlist lists '$(rows_text | cut -c 1-400)'"; return 1; }
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 va_auto_shown || { va_why="no auto-updated window $1"; return 1; }
}
# va_stats_read WHEN SHOT BEFORE1 AFTER1 BEFORE2 AFTER2: the feed row's
# Statistics window reads the two updates' lines, each inside its bounds,
# and Escape closes it; SHOT, when not empty, names a screenshot taken
# while it shows. Sets va_why on a failure, WHEN (" after ...", or
# empty) telling when.
va_stats_read() {
  local when=$1 shot_name=$2 va_b1=$3 va_a1=$4 va_b2=$5 va_a2=$6
  va_auto_menu Statistics || { va_why="no Statistics in the feed row's menu$when"; return 1; }
  until_true 60 va_stats_shown || { va_why="no Statistics window$when"; return 1; }
  until_true 60 eval 'va_stats_times_in "$(va_stats_text)" "$va_b1" "$va_a1" "$va_b2" "$va_a2"' || {
    va_why="the Statistics window$when reads '$(va_stats_text)' (updates in $(date -d "@$va_b1" +%T)-$(date -d "@$va_a1" +%T) and $(date -d "@$va_b2" +%T)-$(date -d "@$va_a2" +%T))"
    return 1
  }
  [ -z "$shot_name" ] || shot "$shot_name"
  xdotool key Escape
  until_true 60 va_stats_gone || { va_why="Escape left the Statistics window open$when"; return 1; }
}

journey_video_auto_feed() {
  local name=video_auto_feed before1 after1 before2 after2 log lines last_run xy switched next_run started shown
  local rescheduled updates
  exit_player
  vf_api_begin va_replies || { fail_journey $name "the stand-in did not start: $(tail -n 3 "$vf_dir/api.err" "$vf_dir/openssl.out" 2> /dev/null)"; vf_api_end; return; }
  # The plug-in's log in a file of the journey's folder.
  log="$work/player-auto-feed-log.out"
  printf '{"log":{"path":"%s","core":"debug"}}' "$log" > "$work/auto-feed-settings.json"
  start_player /zu_load_config "$work/auto-feed-settings.json" || { fail_journey $name "the main window did not appear"; vf_api_end; return; }
  va_exit || { fail_journey $name "the player did not end after the settings' start"; vf_api_end; return; }
  start_player || { fail_journey $name "the main window did not appear after the settings' start"; vf_api_end; return; }
  # The site playlist's row binds it to the playlist as a feed.
  "$program" /add "zu+playlist://deridod.test?id=PL1" > /dev/null 2>&1
  until_true 60 va_rows_are "1. [Playlist CD1 #01] PL1 songs" ||
    { fail_journey $name "the added site playlist shows as '$(rows_text)'"; vf_api_end; return; }
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 va_auto_shown || { fail_journey $name "no auto-updated window after the command"; vf_api_end; return; }
  until_true 60 va_auto_has "PL1 songs" ||
    { fail_journey $name "the auto-updated window reads '$(va_auto_tree)'"; vf_api_end; return; }
  # Read under its playlist's group, Last Run still empty.
  until_true 60 va_feed_read_under_group ||
    { fail_journey $name "the reader does not read the feed's row under the group Default: '$(va_cells | paste -sd '|' | cut -c 1-400)'"; vf_api_end; return; }
  until_true 60 va_last_run_is "" ||
    { fail_journey $name "before any update the Last Run cell reads '$(va_last_run)'"; vf_api_end; return; }
  shot auto-feed-window
  va_update first 3 || { fail_journey $name "$va_why"; vf_api_end; return; }
  before1=$va_before after1=$va_after
  # The site's feed gains two songs above the old top: the update inserts
  # those two alone, above it.
  va_feed "$vf_dir/feed.xml" 1 || { fail_journey $name "the feed could not be rewritten"; vf_api_end; return; }
  # Last Run shows whole seconds: the second update begins in a second after
  # the first one's, so that a time of the second is none of the first.
  last_run=$(va_shown_seconds "$(va_last_run)" "$(date +%s)") ||
    { fail_journey $name "the Last Run cell reads '$(va_last_run)', no time"; vf_api_end; return; }
  until_true 60 eval '[ "$(date +%s)" -gt "$last_run" ]'
  va_update second 1 || { fail_journey $name "$va_why"; vf_api_end; return; }
  before2=$va_before after2=$va_after
  last_run=$(va_last_run)
  shot auto-feed-updated
  # The row's update times, in its Statistics window.
  va_stats_read "" auto-feed-stats "$before1" "$after1" "$before2" "$after2" ||
    { fail_journey $name "$va_why"; vf_api_end; return; }
  # Closed by its command, so that the next start opens it only when asked.
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 va_auto_gone || { fail_journey $name "the command again left the auto-updated window open"; vf_api_end; return; }
  va_exit || { fail_journey $name "the player did not end at /exit"; vf_api_end; return; }
  cp "$vf_dir/api.log" "$work/player-auto-feed-api.out"
  if [ "$(va_requests /feeds/videos.xml)" != 2 ]; then
    fail_journey $name "the site's feed was asked $(va_requests /feeds/videos.xml) times, not twice"
    vf_api_end
    return
  fi
  # The log file's lines end in CR LF.
  lines=$(tr -d '\r' < "$log" | grep -c 'auto-updated playlists: fetched 2 items from PL1 songs$')
  if [ "$lines" != 1 ]; then
    fail_journey $name "the log's update lines: $(grep 'auto-updated playlists: fetched' "$log" | tr -d '\r' | paste -sd '|')"
    vf_api_end
    return
  fi
  # The binding is kept: a new start's window lists the feed again.
  va_restart "after the new start" || { fail_journey $name "$va_why"; vf_api_end; return; }
  until_true 60 va_auto_has "PL1 songs" ||
    { fail_journey $name "after the new start the auto-updated window reads '$(va_auto_tree)'"; vf_api_end; return; }
  until_true 60 va_feed_read_under_group ||
    { fail_journey $name "after the new start the reader does not read the feed's row under the group Default: '$(va_cells | paste -sd '|' | cut -c 1-400)'"; vf_api_end; return; }
  until_true 60 va_last_run_is "$last_run" ||
    { fail_journey $name "after the new start the Last Run cell reads '$(va_last_run)', not '$last_run'"; vf_api_end; return; }
  shot auto-feed-kept
  # An interval of a minute: the dialog shows the feed's hour and takes
  # "60s", which the row shows as "1m".
  va_auto_menu "Set update interval" || { fail_journey $name "no Set update interval in the feed row's menu"; vf_api_end; return; }
  until_true 60 va_interval_shown || { fail_journey $name "no Set update interval window"; vf_api_end; return; }
  until_true 60 va_interval_text_is 1h ||
    { fail_journey $name "the interval window reads '$("${reader[@]}" text "$player_pid" "Set update interval" 2> /dev/null)', not the feed's 1h"; vf_api_end; return; }
  xdotool key ctrl+a
  xdotool type --delay 50 60s
  until_true 60 va_interval_text_is 60s ||
    { fail_journey $name "after typing the interval window reads '$("${reader[@]}" text "$player_pid" "Set update interval" 2> /dev/null)'"; vf_api_end; return; }
  xdotool key Return
  until_true 60 va_interval_gone || { fail_journey $name "Return left the interval window open"; vf_api_end; return; }
  until_true 60 va_cell_is Interval 1m ||
    { fail_journey $name "after 60s the Interval cell reads '$(va_cell Interval)'"; vf_api_end; return; }
  # Switched on from the keyboard: the row has the focus after a click, and
  # the space bar ticks its check box. An update comes about 5 s later.
  until_true 60 va_checked_is unchecked || { fail_journey $name "the new feed's check box is not unticked"; vf_api_end; return; }
  xy=$("${reader[@]}" find_showing "$player_pid" "Auto-updated Playlists" "list item" "PL1 songs" 2> /dev/null) ||
    { fail_journey $name "the reader finds no row PL1 songs to click"; vf_api_end; return; }
  xdotool mousemove $xy click 1
  switched=$(date +%s)
  xdotool key space
  until_true 60 va_checked_is checked || { fail_journey $name "the space bar left the feed's check box unticked"; vf_api_end; return; }
  until_true 60 va_feed_requests_from 3 ||
    { fail_journey $name "no update of the feed within 60 s of switching it on at $(date -d "@$switched" +%T)"; vf_api_end; return; }
  va_update_found_nothing 2 || { fail_journey $name "$va_why"; vf_api_end; return; }
  if [ "$va_at" -lt $((switched + 5)) ]; then
    fail_journey $name "switched on at $(date -d "@$switched" +%T), the feed was asked at $(date -d "@$va_at" +%T), before 5 s had passed"
    vf_api_end
    return
  fi
  next_run=$va_next_run
  shot auto-feed-enabled
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 va_auto_gone || { fail_journey $name "the command left the auto-updated window open after switching on"; vf_api_end; return; }
  va_exit || { fail_journey $name "the player did not end at the second /exit"; vf_api_end; return; }
  if [ "$(va_requests /feeds/videos.xml)" != 3 ]; then
    fail_journey $name "before the second exit the site's feed was asked $(va_requests /feeds/videos.xml) times, not 3"
    vf_api_end
    return
  fi
  updates="auto-updated playlists: fetched 30 items from PL1 songs|auto-updated playlists: fetched 2 items from PL1 songs|auto-updated playlists: fetched 0 items from PL1 songs"
  if [ "$(va_log_updates "$log")" != "$updates" ]; then
    fail_journey $name "after the update that found nothing the log's update lines are '$(va_log_updates "$log")'"
    vf_api_end
    return
  fi
  # The next run's time passes while the player is down: at the next start
  # the feed is due, and is put 10-69 s ahead.
  until_true 90 eval '[ "$(date +%s)" -gt "$next_run" ]'
  started=$(date +%s)
  va_restart "after the third start" || { fail_journey $name "$va_why"; vf_api_end; return; }
  shown=$va_shown
  # Next Run shows the new time once the start has put it there, unless
  # the update has already begun.
  until_true 60 va_rescheduled_from $((started + 10)) 3 ||
    { fail_journey $name "after the start at $(date -d "@$started" +%T) Next Run reads '$(va_cell "Next Run")'"; vf_api_end; return; }
  rescheduled=$va_next_run
  if [ -n "$rescheduled" ] && [ "$rescheduled" -gt $(($(date +%s) + 69)) ]; then
    fail_journey $name "after the start at $(date -d "@$started" +%T) Next Run reads $(date -d "@$rescheduled" +%T), more than 69 s ahead"
    vf_api_end
    return
  fi
  # The update runs at the first 3-s scan at or after that time. Its request
  # comes no sooner than 10 s after the start, and no later than 69 s after
  # the main window showed, plus a scan's 3 s and 10 s for the media library
  # to end its loading (which puts the time) and the request to reach the
  # stand-in on a loaded machine.
  until_true 90 va_feed_requests_from 4 ||
    { fail_journey $name "no update of the feed within 90 s of the start at $(date -d "@$started" +%T)"; vf_api_end; return; }
  va_update_found_nothing 3 || { fail_journey $name "after the third start: $va_why"; vf_api_end; return; }
  if [ "$va_at" -lt $((started + 10)) ] || [ "$va_at" -gt $((shown + 69 + 3 + 10)) ] ||
    { [ -n "$rescheduled" ] && [ "$va_at" -lt "$rescheduled" ]; }; then
    fail_journey $name "started at $(date -d "@$started" +%T), shown at $(date -d "@$shown" +%T), Next Run '${rescheduled:+$(date -d "@$rescheduled" +%T)}': the feed was asked at $(date -d "@$va_at" +%T)"
    vf_api_end
    return
  fi
  shot auto-feed-rescheduled
  # Still only the two lines of the updates that found songs.
  va_stats_read " after the third start" "" "$before1" "$after1" "$before2" "$after2" ||
    { fail_journey $name "$va_why"; vf_api_end; return; }
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 va_auto_gone || { fail_journey $name "the command left the auto-updated window open at the end"; vf_api_end; return; }
  va_exit || { fail_journey $name "the player did not end at the last /exit"; vf_api_end; return; }
  cp "$vf_dir/api.log" "$work/player-auto-feed-api.out"
  if [ "$(va_requests /feeds/videos.xml)" != 4 ]; then
    fail_journey $name "at the end the site's feed was asked $(va_requests /feeds/videos.xml) times, not 4"
    vf_api_end
    return
  fi
  if [ "$(va_log_updates "$log")" != "$updates|auto-updated playlists: fetched 0 items from PL1 songs" ]; then
    fail_journey $name "at the end the log's update lines are '$(va_log_updates "$log")'"
    vf_api_end
    return
  fi
  vf_api_end
  pass_journey $name "the bound site playlist's first Update inserted its 30 songs above its row, the second exactly the two the feed gained above those; the reader read the row under the group Default with each update's time in Last Run; the Statistics window shows both update times and counts, the log the two songs once; after a new start the feed is listed again with the same Last Run; an interval of 60s and the check box ticked by the space bar brought an update 5 s on that inserted nothing; after an exit past its next run and a new start the feed was asked $((va_at - started)) s after the start (the main window $((shown - started)) s after it, Next Run '${rescheduled:+$(date -d "@$rescheduled" +%T)}'), inserting nothing, and no statistics line was written"
}

video_autofeed_journeys=(video_auto_feed)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  va_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_VA_INSIDE:-}" ]; then
    "$va_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$va_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$va_here/../build/release" --target tam_extbin_probe > /dev/null || exit 1
    VIDEO_VA_INSIDE=1 exec "$va_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_autofeed_journeys <<< "$JOURNEYS_ONLY"
  . "$va_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-autofeed "${video_autofeed_journeys[@]}"
fi
