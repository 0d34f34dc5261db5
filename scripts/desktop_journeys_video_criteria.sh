#!/usr/bin/env bash
# The video plug-in's criteria editors as a person opens them from the
# Preferences, on a private desktop (Xvfb with openbox, the player on the
# GTK backend), driven from outside with xdotool and read with the
# accessibility reader, xclip and xdotool's window geometry:
#   video_criteria_editors
#                      File > Preferences, Tools, the plug-in's page: on its
#                      Decoding tab the reader hears the "Quality:"
#                      drop-down as "Best"; its menu's last entry
#                      "Configure" opens "Criteria Repository: Video
#                      Quality", whose list holds the twelve built-in
#                      criteria in order; "Best" and F4 open the criteria
#                      dialog "Best", whose rows the reader reads as their
#                      sentences; its "Test" over the empty analysis cache
#                      says "There are no tracks in analysis cache" and
#                      opens no test window; Ctrl+C on the selected row puts
#                      the same bytes on the desktop's clipboard as text and
#                      as the criteria format; the dialog resized by
#                      +120x+80 comes back at that size after a restart.
#   video_criteria_test_window
#                      a 20-s 1280x720 clip made by ffmpeg, played as the
#                      plug-in's zu+file:// item, is the one row of the
#                      criteria dialog's test window; with the criteria
#                      dialog brought forward, "Test" again makes that
#                      window the active one, and only one exists.
#
# Every wait is a poll that reads its condition again and fails after 60 s.
#
# Run alone (bash scripts/desktop_journeys_video_criteria.sh: see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

vc_repo_title="Criteria Repository: Video Quality"
vc_builtins="Best|360p|480p|720p|1080p|H.264|H.264 480p|AV1/H.264|AV1/H.264 480p|VP9|VP9 480p|Discard all"
vc_format=application/x-tamberlyne-WEXO.criteria.1.0
# The rows of "Best" as their markup reads.
vc_best_rows="OR|AND|(Negated) video.streams_count is equal to 0|video.resolution has the maximum value"
vc_best_rows+="|container.streams_count has the minimum value|container.streams_count is equal to 0"

vc_has() { "${reader[@]}" find_showing "$player_pid" "$@" > /dev/null 2>&1; }
# vc_click FRAME ROLE NAME: clicks the middle of the first object on the
# screen that the reader finds so.
vc_click() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "$1" "$2" "$3" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
}
vc_tree() { "${reader[@]}" tree "$player_pid" "${1:-*}" 2> /dev/null; }
# vc_names FRAME ROLE: the names of the frame's objects of that role, in
# order, "|" between.
vc_names() {
  vc_tree "$1" | sed -n "s/^ *$2 '\(.*\)'\$/\1/p; s/^ *$2 \"\(.*\)\"\$/\1/p" | paste -sd '|'
}
# A visible window of the player titled exactly so: its ids, one a line.
vc_windows() { xdotool search --all --onlyvisible --pid "$player_pid" --name "^$1\$" 2> /dev/null; }
vc_window() { vc_windows "$1" | head -n 1; }
vc_window_count() { vc_windows "$1" | grep -c .; }
vc_shown() { test -n "$(vc_window "$1")"; }
vc_gone() { test -z "$(vc_window "$1")"; }
# vc_size WINDOW: "WIDTHxHEIGHT" as xdotool reads it.
vc_size() { xdotool getwindowgeometry "$1" 2> /dev/null | sed -n 's/^ *Geometry: //p'; }
vc_activate() {
  xdotool windowactivate --sync "$1" 2> /dev/null || xdotool windowfocus --sync "$1"
  wait_for 10 "window $1 to have the focus" window_active "$1"
}
vc_preferences_shown() { "${reader[@]}" frames "$player_pid" 2> /dev/null | grep -q '^Preferences'; }

# File > Preferences, Tools, the plug-in's page and its Decoding tab,
# clicked as a person does.
vc_open_decoding() {
  menu f 8
  until_true 60 vc_preferences_shown || return 1
  vc_click Preferences "tree item" Tools || return 1
  # Opens the branch; where it is open already, goes to its first page.
  xdotool key Right
  vc_click Preferences "tree item" Deridod || return 1
  until_true 60 vc_has Preferences "page tab" Decoding || return 1
  vc_click Preferences "page tab" Decoding || return 1
  until_true 60 vc_has Preferences "combo box" "Quality:"
}
# The drop-down's name and text as the reader hears them, "=" between.
vc_quality() { "${reader[@]}" read "$player_pid" Preferences "combo box" "Quality:" 2> /dev/null | paste -sd '='; }
# The drop-down's menu, then its last entry "Configure": the repository
# dialog opens.
vc_open_repository() {
  vc_click Preferences "combo box" "Quality:" || return 1
  until_true 60 vc_has "*" "menu item" Configure || return 1
  vc_click "*" "menu item" Configure || return 1
  until_true 60 vc_shown "$vc_repo_title"
}
# "Best" in the repository's list, then F4: the criteria dialog opens.
vc_open_best() {
  until_true 60 vc_has "$vc_repo_title" "list item" Best || return 1
  vc_click "$vc_repo_title" "list item" Best || return 1
  xdotool key F4
  until_true 60 vc_shown Best
}
# Closes the window titled so with its Cancel button and waits until it is
# gone.
vc_cancel() {
  vc_click "$1" "push button" Cancel || xdotool key Escape
  until_true 60 vc_gone "$1"
}
vc_close_all() {
  vc_gone Best || vc_cancel Best
  vc_gone "$vc_repo_title" || vc_cancel "$vc_repo_title"
  vc_preferences_shown && close_frame Preferences
}
# The plug-in's message box, titled by the plug-in.
vc_box_shown() { vc_has Deridod label "There are no tracks in analysis cache"; }
vc_box_gone() { ! vc_box_shown; }
vc_clipboard() { xclip -o -selection clipboard -t "$1" 2> /dev/null; }
vc_clipboard_holds() { test -n "$(vc_clipboard UTF8_STRING)"; }

journey_video_criteria_editors() {
  local name=video_criteria_editors heard rows sentences dialog opened resized back
  exit_player
  start_player || { fail_journey $name "the main window did not appear"; return; }
  if ! vc_open_decoding; then
    fail_journey $name "no \"Quality:\" drop-down on the Decoding tab ($(vc_tree Preferences | grep -E 'tree item|page tab|combo box' | paste -sd ';'))"
    exit_player
    return
  fi
  heard=$(vc_quality)
  shot decoding
  if [ "$heard" != "Quality:=Best" ]; then
    fail_journey $name "the reader hears the drop-down as '$heard'"
    exit_player
    return
  fi
  if ! vc_open_repository; then
    fail_journey $name "\"Configure\" opened no \"$vc_repo_title\" ($(vc_tree '*' | grep -E 'menu item' | paste -sd ';'))"
    exit_player
    return
  fi
  until_true 60 eval 'test "$(vc_names "$vc_repo_title" "list item")" = "$vc_builtins"'
  rows=$(vc_names "$vc_repo_title" "list item")
  shot repository
  if [ "$rows" != "$vc_builtins" ]; then
    fail_journey $name "the repository lists '$rows'"
    exit_player
    return
  fi
  if ! vc_open_best; then
    fail_journey $name "\"Best\" and F4 opened no criteria dialog"
    exit_player
    return
  fi
  until_true 60 eval 'test "$(vc_names Best "tree item")" = "$vc_best_rows"'
  sentences=$(vc_names Best "tree item")
  shot criteria-dialog
  if [ "$sentences" != "$vc_best_rows" ]; then
    fail_journey $name "the criteria dialog's rows read '$sentences'"
    exit_player
    return
  fi

  # "Test" over an empty cache: the box, and no test window.
  vc_click Best "push button" Test || { fail_journey $name "no Test button in the criteria dialog"; exit_player; return; }
  if ! until_true 60 vc_box_shown; then
    fail_journey $name "\"Test\" showed no box ($(vc_tree '*' | grep -E 'label|frame|dialog' | paste -sd ';'))"
    exit_player
    return
  fi
  shot no-tracks
  if vc_shown Test; then
    fail_journey $name "a test window opened over the empty cache"
    exit_player
    return
  fi
  vc_click Deridod "push button" OK || xdotool key Return
  if ! until_true 60 vc_box_gone; then
    fail_journey $name "the box did not close"
    exit_player
    return
  fi

  # Ctrl+C on the selected row: the same bytes as text and as the format.
  vc_click Best "tree item" OR || { fail_journey $name "no row OR to select"; exit_player; return; }
  xdotool key ctrl+c
  if ! until_true 60 vc_clipboard_holds; then
    fail_journey $name "Ctrl+C put no text on the desktop's clipboard (targets: $(vc_clipboard TARGETS | paste -sd ' '))"
    exit_player
    return
  fi
  vc_clipboard UTF8_STRING > "$work/criteria-text.bin"
  vc_clipboard "$vc_format" > "$work/criteria-own.bin"
  if ! cmp -s "$work/criteria-text.bin" "$work/criteria-own.bin" || ! grep -q '"type"' "$work/criteria-text.bin"; then
    fail_journey $name "the clipboard's text and $vc_format differ ($(wc -c < "$work/criteria-text.bin") and $(wc -c < "$work/criteria-own.bin") bytes; targets: $(vc_clipboard TARGETS | paste -sd ' '))"
    exit_player
    return
  fi

  # Resized, closed, and back at that size after a restart.
  dialog=$(vc_window Best)
  opened=$(vc_size "$dialog")
  xdotool windowsize --sync "$dialog" $((${opened%x*} + 120)) $((${opened#*x} + 80)) 2> /dev/null
  until_true 60 eval 'test "$(vc_size "$dialog")" != "$opened"'
  resized=$(vc_size "$dialog")
  shot criteria-resized
  vc_close_all
  exit_player
  start_player || { fail_journey $name "no main window after the restart"; return; }
  if ! vc_open_decoding || ! vc_open_repository || ! vc_open_best; then
    fail_journey $name "after the restart the criteria dialog did not open again"
    exit_player
    return
  fi
  until_true 60 eval 'test "$(vc_size "$(vc_window Best)")" = "$resized"'
  back=$(vc_size "$(vc_window Best)")
  shot criteria-after-restart
  vc_close_all
  exit_player
  if [ "$resized" != "$((${opened%x*} + 120))x$((${opened#*x} + 80))" ] || [ "$back" != "$resized" ]; then
    fail_journey $name "the dialog opened at $opened, was resized to $resized and came back at $back"
    return
  fi
  pass_journey $name "the reader hears 'Quality:' as 'Best'; Configure lists $rows; the rows read $sentences; Test over the empty cache says so; Ctrl+C gives $(wc -c < "$work/criteria-text.bin") equal bytes as text and $vc_format; resized from $opened to $resized, back at $back after a restart"
}

# While the clip's item plays, the main window bears its title (the item's
# address as the playlist shows it); the plug-in's input has then had it
# established by its analysis cache.
vc_clip_playing() { xdotool search --all --onlyvisible --pid "$player_pid" --name 'music/criteria' > /dev/null 2>&1; }
vc_test_rows() { vc_names Test "list item"; }

journey_video_criteria_test_window() {
  local name=video_criteria_test_window rows test dialog active count
  command -v ffmpeg > /dev/null || { fail_journey $name "ffmpeg is not installed"; return; }
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=f=440 -t 20 \
    -c:v libx264 -preset ultrafast -crf 40 -pix_fmt yuv420p -c:a aac "$music/criteria.mp4" ||
    { fail_journey $name "ffmpeg made no clip"; return; }
  printf '#EXTM3U\nzu+file://%s\n' "$music/criteria.mp4" > "$music/criteria.m3u"
  exit_player
  start_player "$music/criteria.m3u" || { fail_journey $name "the main window did not appear with the clip"; return; }
  if ! until_true 60 vc_clip_playing; then
    fail_journey $name "the clip's item did not play ($(rows_text))"
    exit_player
    return
  fi
  "$program" /stop > /dev/null 2>&1
  if ! vc_open_decoding || ! vc_open_repository || ! vc_open_best; then
    fail_journey $name "the criteria dialog did not open ($(vc_tree Preferences | grep -E 'tree item|page tab|combo box' | paste -sd ';'))"
    exit_player
    return
  fi
  dialog=$(vc_window Best)
  vc_click Best "push button" Test || { fail_journey $name "no Test button in the criteria dialog"; exit_player; return; }
  if ! until_true 60 vc_shown Test; then
    fail_journey $name "\"Test\" opened no test window ($(vc_tree '*' | grep -E 'label|frame|dialog' | paste -sd ';'))"
    vc_close_all
    exit_player
    return
  fi
  test=$(vc_window Test)
  until_true 60 eval 'test -n "$(vc_test_rows)"'
  rows=$(vc_test_rows)
  shot test-window
  if [ -z "$rows" ] || [ "$(printf '%s\n' "$rows" | tr '|' '\n' | grep -c .)" != 1 ]; then
    fail_journey $name "the test window lists '$rows'"
    vc_close_all
    exit_player
    return
  fi
  # The criteria dialog forward, then "Test" again.
  vc_activate "$dialog"
  until_true 60 eval 'test "$(xdotool getactivewindow 2> /dev/null)" = "$dialog"'
  vc_click Best "push button" Test
  until_true 60 eval 'test "$(xdotool getactivewindow 2> /dev/null)" = "$test"'
  active=$(xdotool getactivewindow 2> /dev/null)
  count=$(vc_window_count Test)
  shot test-again
  vc_gone Test || { vc_activate "$test"; xdotool key Escape; until_true 60 vc_gone Test; }
  vc_close_all
  exit_player
  if [ "$active" != "$test" ] || [ "$count" != 1 ]; then
    fail_journey $name "after a second Test the active window is $active (the test window $test), and $count test windows show"
    return
  fi
  pass_journey $name "the played clip is the test window's one row ($rows); a second Test brought that window forward, the only one"
}

video_criteria_journeys=(video_criteria_editors video_criteria_test_window)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_criteria_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-criteria "${video_criteria_journeys[@]}"
fi
