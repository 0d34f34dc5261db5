#!/usr/bin/env bash
# The video plug-in's cookie tools as a person meets them on the Network tab
# of the Preferences (File > Preferences, Tools, the plug-in's page), and its
# load-feed window, on a private desktop (Xvfb with openbox, the player on
# the GTK backend) in a network of its own, driven from outside with xdotool
# and xclip and read with the accessibility reader and screenshots:
#   video_cookie_storage  without cookies.txt the "Storage" menu reads
#                         Modify, Locate greyed, Delete greyed, and Modify
#                         opens the empty cookie editor; with a file, the
#                         editor lists its cookie; Delete, Apply (and OK to
#                         the restart it asks for): the restarted player has
#                         removed cookies.txt and its marker;
#   video_cookie_paste    a curl command put on the clipboard with xclip:
#                         the editor's Paste opens the paste dialog, which
#                         lists its two cookies; OK, then Flush writes both
#                         to cookies.txt, each line ending in CR LF;
#   video_cookie_locate   Locate with a stand-in file manager on the session
#                         bus: one ShowItems call with the file URI of
#                         cookies.txt; with the stand-in gone, the desktop's
#                         opener (a stand-in xdg-open first on PATH) gets
#                         exactly one argument, the folder;
#   video_load_feed       a second start with "/command:Load channel or
#                         playlist..." opens the load-feed window, whose
#                         client area on the screen equals the picture its
#                         desktop case paints headless (the test tree's
#                         LoadFeedOnTheDesktop.TheScreenShowsTheHeadlessPicture,
#                         run first on an X server of its own; compare
#                         -metric AE gives 0); with two windows open, Escape
#                         closes the one the desktop focuses and Cancel the
#                         other; a limit of 120 typed, Enter, and the next
#                         window shows 100. Needs the test tree built.
#
# Every wait is a poll that fails after 60 s.
#
# Run alone: bash scripts/desktop_journeys_video_cookies.sh (see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

ck_tree() { "${reader[@]}" tree "$player_pid" "${1:-*}" 2> /dev/null; }
ck_has() { "${reader[@]}" find_showing "$player_pid" "$@" > /dev/null 2>&1; }
# ck_click FRAME ROLE NAME: clicks the middle of the first object on the
# screen that the reader finds so.
ck_click() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "$1" "$2" "$3" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
  sleep 0.3
}
ck_folder() { echo "$profile/tam_deridod"; }
ck_file() { echo "$profile/tam_deridod/cookies.txt"; }
ck_marker() { echo "$profile/tam_deridod/cookies.delete"; }
ck_frame_shown() { "${reader[@]}" frames "$player_pid" 2> /dev/null | grep -q "^$1"; }
ck_frame_gone() { ! ck_frame_shown "$1"; }
# The list items of the frame FRAME (a cookie list's rows: each is read by
# its first cell, the domain), one a line.
ck_rows() { ck_tree "$1" | sed -n "s/^ *list item '\(.*\)'\$/\1/p"; }
ck_row_count_is() { test "$(ck_rows "$1" | grep -c .)" -eq "$2"; }

# File > Preferences, Tools, the plug-in's page and its Network tab, clicked
# as a person does; the "Storage" button is then on the screen.
ck_preferences_active() {
  case "$(xdotool getactivewindow getwindowname 2> /dev/null)" in Preferences*) return 0 ;; *) return 1 ;; esac
}
ck_open_network() {

  menu f 8
  until_true 60 ck_frame_shown Preferences || return 1
  # The window manager has placed and focused it: what the reader finds is
  # where it shows.
  until_true 60 ck_preferences_active || return 1
  until_true 60 ck_has Preferences "tree item" Tools || return 1
  ck_click Preferences "tree item" Tools || return 1
  # Opens the branch; where it is open already, goes to its first page.
  xdotool key Right
  sleep 0.3
  ck_click Preferences "tree item" Deridod || return 1
  ck_click Preferences "page tab" Network || return 1
  until_true 60 ck_has Preferences "push button" Storage
}
# The Storage menu's entries as the reader hears them ("Locate<TAB>greyed"),
# "|" between; the menu is left open.
ck_storage_menu() {
  ck_click Preferences "push button" Storage || return 1
  until_true 60 ck_has "*" "menu item" Modify || return 1
  "${reader[@]}" popup "$player_pid" Modify 2> /dev/null | tr '\t' ' ' | paste -sd '|'
}
# ck_storage ITEM: chooses the Storage menu's ITEM.
ck_storage() {
  ck_click Preferences "push button" Storage || return 1
  until_true 60 ck_has "*" "menu item" "$1" || return 1
  ck_click "*" "menu item" "$1"
}
# ck_press FRAME NAME: presses the frame's button.
ck_press() { ck_click "$1" "push button" "$2"; }
# Cookies kept on disk ("net.store_cookies"), loaded as a settings file at
# a start of its own; the Storage button is greyed without it.
ck_store_cookies() {
  printf '{"net":{"store_cookies":true}}' > "$work/ck-settings.json"
  start_player /zu_load_config "$work/ck-settings.json" || return 1
  exit_player
}
# One cookie of h.test in the file's own form, CR LF ended.
ck_write_cookie() {
  mkdir -p "$(ck_folder)"
  printf '.h.test\tTRUE\t/\tFALSE\t0\tkept\tyes\r\n' > "$(ck_file)"
}
# The player that shows a main window now (after a restart, not a child of
# this shell).
ck_restarted_pid() {
  local id
  id=$(xdotool search --onlyvisible --name '^tamberlyne v' 2> /dev/null | head -n 1)
  [ -n "$id" ] && xdotool getwindowpid "$id" 2> /dev/null
}
ck_restarted() { test -n "$(ck_restarted_pid)" && test "$(ck_restarted_pid)" != "$1"; }
ck_gone() { ! kill -0 "$1" 2> /dev/null; }
# Ends a player that this shell did not start (one restarted by itself).
ck_exit_restarted() {
  "$program" /exit > /dev/null 2>&1
  until_true 60 ck_gone "$player_pid"
  player_pid=
}

journey_video_cookie_storage() {
  local name=video_cookie_storage entries rows old
  exit_player
  ck_store_cookies || { fail_journey $name "the main window did not appear"; return; }
  rm -f "$(ck_file)" "$(ck_marker)"
  start_player || { fail_journey $name "the main window did not appear"; return; }
  if ! ck_open_network; then
    fail_journey $name "no Storage button on the Network tab ($(ck_tree Preferences | grep -E 'tree item|page tab|push button' | paste -sd ';'))"
    return
  fi
  entries=$(ck_storage_menu)
  shot storage-menu-empty
  if [ "$entries" != "Modify|Locate greyed|Delete greyed" ]; then
    xdotool key Escape
    fail_journey $name "without cookies.txt the Storage menu reads '$entries'"
    return
  fi
  ck_click "*" "menu item" Modify
  if ! until_true 60 ck_frame_shown Cookies; then
    fail_journey $name "Modify opened no Cookies window"
    return
  fi
  rows=$(ck_rows Cookies | paste -sd '|')
  shot editor-empty
  ck_press Cookies Cancel
  until_true 60 ck_frame_gone Cookies
  if [ -n "$rows" ]; then
    fail_journey $name "without cookies.txt the editor lists '$rows'"
    return
  fi
  close_frame Preferences
  exit_player

  ck_write_cookie
  start_player || { fail_journey $name "the main window did not appear at the second start"; return; }
  ck_open_network || { fail_journey $name "no Network tab at the second start"; return; }
  entries=$(ck_storage_menu)
  xdotool key Escape
  sleep 0.3
  if [ "$entries" != "Modify|Locate|Delete" ]; then
    fail_journey $name "with cookies.txt the Storage menu reads '$entries'"
    return
  fi
  ck_storage Modify
  if ! until_true 60 ck_frame_shown Cookies || ! until_true 60 ck_row_count_is Cookies 1; then
    fail_journey $name "the editor lists '$(ck_rows Cookies | paste -sd '|')' for a file of one cookie"
    return
  fi
  rows=$(ck_rows Cookies | paste -sd '|')
  shot editor-one-cookie
  ck_press Cookies Cancel
  until_true 60 ck_frame_gone Cookies
  case "$rows" in *h.test*) ;; *)
    fail_journey $name "the editor lists '$rows', not the file's cookie of h.test"
    return
    ;;
  esac

  # Delete, then Apply: the marker is written, and the Preferences ask to
  # restart the player.
  ck_storage Delete || { fail_journey $name "no Delete in the Storage menu"; return; }
  entries=$(ck_storage_menu)
  xdotool key Escape
  sleep 0.3
  if [ "$entries" != "Modify|Locate|Delete checked" ]; then
    fail_journey $name "after Delete the Storage menu reads '$entries'"
    return
  fi
  old=$player_pid
  if ! ck_press Preferences Apply ||
    ! until_true 60 ck_has "tamberlyne Preferences" label "Applying these changes requires restarting tamberlyne. Continue?"; then
    fail_journey $name "Apply asked nothing of a restart ($(ck_tree | grep -E 'label|push button' | tail -n 6 | paste -sd ';'))"
    return
  fi
  shot restart-asked
  ck_click "tamberlyne Preferences" "push button" OK
  if ! until_true 60 ck_gone "$old"; then
    fail_journey $name "the player did not end for its restart"
    return
  fi
  wait "$old" 2> /dev/null
  player_pid=
  if ! until_true 60 ck_restarted "$old"; then
    fail_journey $name "no player came back after the restart"
    return
  fi
  player_pid=$(ck_restarted_pid)
  main_id=$(main_window)
  shot restarted
  if [ -e "$(ck_file)" ] || [ -e "$(ck_marker)" ]; then
    fail_journey $name "after the restart: $(ls "$(ck_folder)" | paste -sd ' ')"
    ck_exit_restarted
    return
  fi
  ck_exit_restarted
  pass_journey $name "the menu read Modify|Locate greyed|Delete greyed, the editor was empty, then listed '$rows'; Delete and Apply: the restarted player removed cookies.txt and its marker"
}

# The cookie lines of cookies.txt (the comment lines above them left out).
ck_cookie_lines_are() { test "$(grep -v '^#' "$(ck_file)" 2> /dev/null | grep -c $'\t')" -eq "$1"; }

ck_curl="curl 'https://www.h.test/p' -H 'cookie: a=1; b=2'"

journey_video_cookie_paste() {
  local name=video_cookie_paste rows lines
  exit_player
  ck_store_cookies || { fail_journey $name "the main window did not appear"; return; }
  rm -f "$(ck_file)" "$(ck_marker)"
  start_player || { fail_journey $name "the main window did not appear"; return; }
  ck_open_network || { fail_journey $name "no Network tab"; return; }
  ck_storage Modify
  until_true 60 ck_frame_shown Cookies || { fail_journey $name "Modify opened no Cookies window"; return; }
  # Copied as another program copies it: xclip holds the selection (in
  # the foreground of its own process, ended with the journey).
  printf '%s' "$ck_curl" | xclip -quiet -i -selection clipboard > /dev/null 2>&1 &
  ck_xclip_pid=$!
  until_true 60 bash -c 'test "$(xclip -o -selection clipboard 2> /dev/null)" = "$0"' "$ck_curl"
  ck_press Cookies Paste
  local listed=0
  until_true 60 ck_frame_shown Paste && until_true 60 ck_row_count_is Paste 2 && listed=1
  # The dialog has read the clipboard by then.
  kill "$ck_xclip_pid" 2> /dev/null
  wait "$ck_xclip_pid" 2> /dev/null
  if [ $listed = 0 ]; then
    fail_journey $name "the paste dialog lists '$(ck_rows Paste | paste -sd '|')' for '$ck_curl'"
    return
  fi
  rows=$(ck_rows Paste | paste -sd '|')
  shot paste-dialog
  ck_press Paste OK
  until_true 60 ck_frame_gone Paste || { fail_journey $name "OK left the paste dialog open"; return; }
  if ! until_true 60 ck_row_count_is Cookies 2; then
    fail_journey $name "after the paste the editor lists '$(ck_rows Cookies | paste -sd '|')'"
    return
  fi
  ck_press Cookies Flush
  if ! until_true 60 ck_cookie_lines_are 2 || grep -qv $'\r$' "$(ck_file)"; then
    fail_journey $name "Flush wrote '$(cat -A "$(ck_file)" 2> /dev/null | paste -sd '|')'"
    return
  fi
  lines=$(grep $'\t' "$(ck_file)" | cut -f6,7 | tr -d '\r' | tr '\t' '=' | sort | paste -sd ' ')
  shot flushed
  ck_press Cookies Cancel
  until_true 60 ck_frame_gone Cookies
  close_frame Preferences
  exit_player
  if [ "$lines" != "a=1 b=2" ]; then
    fail_journey $name "cookies.txt holds '$lines'"
    return
  fi
  if grep $'\t' "$(ck_file)" | cut -f1 | grep -vqxE '\.?h\.test'; then
    fail_journey $name "cookies.txt names other domains than h.test: $(grep $'\t' "$(ck_file)" | cut -f1 | paste -sd ' ')"
    return
  fi
  pass_journey $name "the paste dialog listed $rows; Flush wrote $lines, every line ending in CR LF"
}

ck_locate_begin() {
  : > "$work/show-items.txt"
  setsid /usr/bin/python3 "$repo/player/playlists/incoming/tests/fake_file_manager.py" "$work/show-items.txt" \
    > "$work/file-manager.out" 2>&1 < /dev/null &
  ck_fm_pid=$!
  until_true 60 grep -qx ready "$work/file-manager.out"
}
ck_locate_end() {
  [ -n "${ck_fm_pid:-}" ] && kill -TERM -- "-$ck_fm_pid" 2> /dev/null
  wait "$ck_fm_pid" 2> /dev/null
  ck_fm_pid=
}
ck_has_owner() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:"$1" 2> /dev/null | grep -q 'boolean true'; }
ck_no_owner() { ! ck_has_owner "$1"; }

journey_video_cookie_locate() {
  local name=video_cookie_locate shown opened
  exit_player
  ck_store_cookies || { fail_journey $name "the main window did not appear"; return; }
  rm -f "$(ck_marker)"
  ck_write_cookie
  mkdir -p "$work/ck-opener"
  cat > "$work/ck-opener/xdg-open" << EOF2
#!/bin/sh
printf '%s\n' "\$#" "\$@" >> '$work/ck-opened.txt'
EOF2
  chmod +x "$work/ck-opener/xdg-open"
  : > "$work/ck-opened.txt"
  ck_locate_begin || { fail_journey $name "the stand-in file manager did not start: $(cat "$work/file-manager.out")"; ck_locate_end; return; }
  PATH="$work/ck-opener:$PATH" start_player || { fail_journey $name "the main window did not appear"; ck_locate_end; return; }
  ck_open_network || { fail_journey $name "no Network tab"; ck_locate_end; return; }
  ck_storage Locate || { fail_journey $name "no Locate in the Storage menu"; ck_locate_end; return; }
  if ! until_true 60 test -s "$work/show-items.txt"; then
    fail_journey $name "the file manager was not asked to show anything (opener: $(paste -sd '|' "$work/ck-opened.txt"))"
    ck_locate_end
    return
  fi
  shown=$(paste -sd '|' "$work/show-items.txt")
  ck_locate_end
  until_true 60 ck_no_owner org.freedesktop.FileManager1
  if [ "$shown" != "file://$(ck_file)" ]; then
    fail_journey $name "ShowItems was called with '$shown'"
    return
  fi
  if [ -s "$work/ck-opened.txt" ]; then
    fail_journey $name "the opener ran beside the file manager: $(paste -sd '|' "$work/ck-opened.txt")"
    return
  fi
  ck_storage Locate || { fail_journey $name "no Locate in the Storage menu the second time"; return; }
  if ! until_true 60 test -s "$work/ck-opened.txt"; then
    fail_journey $name "without a file manager the opener got nothing"
    return
  fi
  opened=$(paste -sd '|' "$work/ck-opened.txt")
  shot located
  close_frame Preferences
  exit_player
  if [ "$opened" != "1|$(ck_folder)" ]; then
    fail_journey $name "the opener got '$opened' (count|arguments)"
    return
  fi
  pass_journey $name "ShowItems got $shown; without the file manager the opener got the folder alone"
}

# The load-feed window's picture as its desktop case paints it headless,
# made by the test tree's desktop cases on an X server of their own.
lf_picture() {
  local tests="$repo/build/test/tests/plugin_video_ui_desktop_tests"
  [ -x "$tests" ] || { echo "no $tests: the test tree is not built"; return 1; }
  (
    . "$repo/scripts/sanitizer_env.sh"
    export LSAN_OPTIONS="suppressions=$repo/platform/ui/backend/gtk/tests/lsan.supp:print_suppressions=0"
    TAM_LOAD_FEED_PICTURE="$work/load-feed-headless.png" NO_AT_BRIDGE=1 GTK_A11Y=none \
      GTK_IM_MODULE=gtk-im-context-simple TMPDIR="$work" \
      env -u DISPLAY dbus-run-session -- "$repo/scripts/xvfb_run.sh" -a -s "-screen 0 1920x1080x24 -dpi 96" \
      "$tests" --gtest_filter=LoadFeedOnTheDesktop.TheScreenShowsTheHeadlessPicture
  ) > "$work/player-load-feed-case.out" 2>&1 && test -s "$work/load-feed-headless.png" ||
    { tail -n 5 "$work/player-load-feed-case.out"; return 1; }
}
lf_windows() { xdotool search --onlyvisible --name '^Load channel or playlist\.\.\.$' 2> /dev/null; }
lf_window_count_is() { test "$(lf_windows | grep -c .)" -eq "$1"; }
# What compare counts between the window's client area on the screen and
# the headless picture: read from the screen again at each call.
lf_differing() {
  import -window "$1" "$work/load-feed-screen.png" 2> /dev/null || { echo "no picture"; return; }
  compare -metric AE "$work/load-feed-screen.png" "$work/load-feed-headless.png" null: 2>&1
}
lf_screen_shows() { test "$(lf_differing "$1")" = 0; }
# The focused control's text, as the reader gets it.
lf_limit() { "${reader[@]}" read "$player_pid" "Load channel" text Limit 2> /dev/null; }

journey_video_load_feed() {
  local name=video_load_feed why w first second left
  exit_player
  if ! why=$(lf_picture); then
    fail_journey $name "the desktop case painted no picture: $why"
    return
  fi
  start_player || { fail_journey $name "the main window did not appear"; return; }
  "$program" "/command:Load channel or playlist..." > /dev/null 2>&1
  until_true 60 lf_window_count_is 1 || { fail_journey $name "no load-feed window after the second start"; return; }
  first=$(lf_windows)
  if ! until_true 60 lf_screen_shows "$first"; then
    fail_journey $name "the window differs from the headless picture in $(lf_differing "$first") pixels ($(identify -format '%wx%h' "$work/load-feed-screen.png" 2> /dev/null) beside $(identify -format '%wx%h' "$work/load-feed-headless.png" 2> /dev/null))"
    return
  fi
  shot load-feed-window
  # A second command, a second window; Escape closes the one the desktop
  # focuses, Cancel the other.
  "$program" "/command:Load channel or playlist..." > /dev/null 2>&1
  until_true 60 lf_window_count_is 2 || { fail_journey $name "two commands left $(lf_windows | grep -c .) windows"; return; }
  second=$(lf_windows | grep -vx "$first")
  shot two-windows
  xdotool windowactivate --sync "$first" 2> /dev/null || xdotool windowfocus --sync "$first"
  sleep 0.3
  xdotool key Escape
  until_true 60 lf_window_count_is 1 || { fail_journey $name "Escape closed nothing"; return; }
  left=$(lf_windows)
  if [ "$left" != "$second" ]; then
    fail_journey $name "Escape in the focused window closed the other one"
    return
  fi
  xdotool windowactivate --sync "$second" 2> /dev/null || xdotool windowfocus --sync "$second"
  ck_click "Load channel" "push button" Cancel
  until_true 60 lf_window_count_is 0 || { fail_journey $name "Cancel left the window open"; return; }
  # A limit of 120 is two portions: the next window shows 100.
  "$program" "/command:Load channel or playlist..." > /dev/null 2>&1
  until_true 60 lf_window_count_is 1 || { fail_journey $name "no window at the third command"; return; }
  w=$(lf_windows)
  xdotool windowactivate --sync "$w" 2> /dev/null || xdotool windowfocus --sync "$w"
  sleep 0.3
  xdotool type --delay 5 "https://feed.invalid/list"
  xdotool key Tab ctrl+a
  xdotool type --delay 5 120
  xdotool key Return
  until_true 60 lf_window_count_is 0 || { fail_journey $name "Enter left the window open"; return; }
  "$program" "/command:Load channel or playlist..." > /dev/null 2>&1
  until_true 60 lf_window_count_is 1 || { fail_journey $name "no window after the load started"; return; }
  if ! until_true 60 bash -c '"$0" "$1" read "$2" "Load channel" text Limit 2> /dev/null | grep -qx 100' "${reader[@]}" "$player_pid"; then
    fail_journey $name "after a limit of 120 the next window reads '$(lf_limit | paste -sd '|')'"
    return
  fi
  shot limit-100
  exit_player
  pass_journey $name "the window's client area is the headless picture; Escape closed the focused one of two windows, Cancel the other; a limit of 120 showed 100 next time"
}

video_cookies_journeys=(video_cookie_storage video_cookie_paste video_cookie_locate video_load_feed)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  ck_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_CK_INSIDE:-}" ]; then
    "$ck_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    VIDEO_CK_INSIDE=1 exec "$ck_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_cookies_journeys <<< "$JOURNEYS_ONLY"
  . "$ck_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-cookies "${video_cookies_journeys[@]}"
fi
