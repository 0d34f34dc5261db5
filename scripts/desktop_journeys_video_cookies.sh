#!/usr/bin/env bash
# The video plug-in's cookie tools as a person meets them on the Network tab
# of the Preferences (File > Preferences, Tools, the plug-in's page), and its
# load-feed window, on a private desktop (Xvfb with openbox, the player on
# the GTK backend) in a network of its own, driven from outside with xdotool
# and xclip and read with the accessibility reader and screenshots:
#   video_cookie_storage  without cookies.txt the "Storage" menu reads
#                         Modify, Locate greyed, Delete greyed, and Modify
#                         opens the empty cookie editor; with a file, the
#                         editor lists its cookie, a reader hearing each of
#                         its eight cells under its column's header; Delete,
#                         Apply (and OK to the restart it asks for): the
#                         restarted player has removed cookies.txt and its
#                         marker;
#   video_cookie_paste    a curl command put on the clipboard with xclip:
#                         the editor's Paste opens the paste dialog, which
#                         lists its two cookies; OK, then Flush writes both
#                         to cookies.txt, each line ending in CR LF;
#   video_cookie_locate   Locate with a stand-in file manager on the session
#                         bus: one ShowItems call with the file URI of
#                         cookies.txt; with the stand-in gone, the desktop's
#                         opener (a stand-in xdg-open first on PATH) gets
#                         exactly one argument, the folder;
#   video_cookie_tls      the site's web host played by a python3 TLS peer
#                         (a certificate of a test authority made by
#                         openssl, reached through the plug-in's test network
#                         hooks): adding a watch page makes a request, whose
#                         reply sets "sid=1"; the next request sends it back
#                         and the editor lists it; removed, OK: eleven more
#                         requests go without it and cookies.txt lacks it
#                         after the exit; a pasted curl command's
#                         "sid=42; lang=en", OK, Flush: the next request
#                         carries both; Delete, Apply, the restart: the next
#                         request carries neither;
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
# The cells of the first list of the frame FRAME as a reader hears them,
# each under its column's header: "HEADER=TEXT", "|" between them, the rows
# one after the other.
ck_client="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../platform/ui/backend/gtk/accessibility/tests/atspi_client.py"
ck_cells() {
  /usr/bin/python3 "$ck_client" "$player_pid" cells "$1" 2> /dev/null | awk -F'\t' '$1 == "cell" { print $4 "=" $5 }' | paste -sd '|'
}
ck_one_cookie_cells='Domain=.h.test|Subdomains=yes|Path=/|Name=kept|Expires=0|Value=yes|Secure=no|HttpOnly=no'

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
  keys_in_popup Escape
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
  # A reader hears each of the row's cells under its column's header.
  if ! until_true 60 eval 'test "$(ck_cells Cookies)" = "$ck_one_cookie_cells"'; then
    fail_journey $name "a reader hears the editor's row as '$(ck_cells Cookies)'"
    ck_press Cookies Cancel
    return
  fi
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
  keys_in_popup Escape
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
  pass_journey $name "the menu read Modify|Locate greyed|Delete greyed, the editor was empty, then listed '$rows', read cell by cell as $ck_one_cookie_cells; Delete and Apply: the restarted player removed cookies.txt and its marker"
}

# The cookie lines of cookies.txt (the comment lines above them left out).
ck_cookie_lines_are() { test "$(grep -v '^#' "$(ck_file)" 2> /dev/null | grep -c $'\t')" -eq "$1"; }

# Puts text on the desktop's clipboard as another program copies it: xclip
# holds the selection (in the foreground of its own process, ended by
# ck_paste_lists or with the journey) until the clipboard gives the text.
ck_hold_clipboard() {
  printf '%s' "$1" | xclip -quiet -i -selection clipboard > /dev/null 2>&1 &
  ck_xclip_pid=$!
  until_true 60 bash -c 'test "$(xclip -o -selection clipboard 2> /dev/null)" = "$0"' "$1"
}

# Paste in the cookie editor: true once the paste dialog lists that many
# rows. The clipboard's holder is ended after: the dialog has read it by
# then.
ck_paste_lists() {
  local listed=0
  ck_press Cookies Paste
  until_true 60 ck_frame_shown Paste && until_true 60 ck_row_count_is Paste "$1" && listed=1
  kill "$ck_xclip_pid" 2> /dev/null
  wait "$ck_xclip_pid" 2> /dev/null
  test $listed = 1
}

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
  ck_hold_clipboard "$ck_curl"
  if ! ck_paste_lists 2; then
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
  wait_for 10 "the first load-feed window to have the focus" window_active "$first"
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
  wait_for 10 "the load-feed window to have the focus" window_active "$w"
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

# The site's web host over TLS (plugins/video/testing/cookie_peer.py, a
# certificate of a test authority made by openssl), reached through the
# plug-in's test network hooks, which a user component of the profile (the
# probe built beside the program) sets from its environment.
tls_begin() {
  tls_dir="$work/tls"
  mkdir -p "$tls_dir"
  : > "$tls_dir/requests.log"
  (
    cd "$tls_dir" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=www.deridod.test &&
      printf 'subjectAltName=DNS:www.deridod.test,DNS:deridod.test' > ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
  ) > "$tls_dir/openssl.out" 2>&1 || return 1
  setsid /usr/bin/python3 "$repo/plugins/video/testing/cookie_peer.py" "$tls_dir/requests.log" \
    "$tls_dir/server.pem" "$tls_dir/server.key" > "$tls_dir/port" 2> "$tls_dir/server.err" < /dev/null &
  tls_pid=$!
  until_true 60 test -s "$tls_dir/port" || return 1
  export TAM_EXTBIN_PROBE_CONNECT_TO="www.deridod.test:443:127.0.0.1:$(head -n 1 "$tls_dir/port")"
  export TAM_EXTBIN_PROBE_CA="$tls_dir/ca.pem"
  mkdir -p "$profile/user-components-x64/tam_extbin_probe"
  cp "$repo/build/release/bin/tam_extbin_probe.so" "$profile/user-components-x64/tam_extbin_probe/"
}
tls_end() {
  [ -n "${tls_pid:-}" ] && kill -TERM -- "-$tls_pid" 2> /dev/null
  wait "$tls_pid" 2> /dev/null
  tls_pid=
  rm -rf "$profile/user-components-x64/tam_extbin_probe"
  unset TAM_EXTBIN_PROBE_CONNECT_TO TAM_EXTBIN_PROBE_CA
}
tls_requests() { grep -c . "$tls_dir/requests.log"; }
tls_requests_are() { test "$(tls_requests)" -ge "$1"; }
# tls_add N: the user adds a new watch page of the site: the player reads
# it, one request to the site's host.
tls_page=0
tls_add() {
  tls_page=$((tls_page + 1))
  "$program" /add "zu+https://www.deridod.test/watch?v=$(printf 'cookie%05d' "$tls_page")" > /dev/null 2>&1
}
# tls_transfers N: N more pages added, each waited for; false when one
# brought no request.
tls_transfers() {
  local k before
  for ((k = 0; k < $1; k++)); do
    before=$(tls_requests)
    tls_add
    until_true 60 tls_requests_are $((before + 1)) || return 1
  done
}
# The Cookie headers of the requests from the N-th on, one a line.
tls_cookies_from() { tail -n "+$1" "$tls_dir/requests.log" | cut -f2; }
tls_has() { grep -qE "(^|; )$1(;|\$)"; }

journey_video_cookie_tls() {
  local name=video_cookie_tls rows from sent
  exit_player
  rm -f "$(ck_file)" "$(ck_marker)"
  tls_begin || { fail_journey $name "the site's host did not start: $(tail -n 3 "$tls_dir/openssl.out" "$tls_dir/server.err" 2> /dev/null)"; tls_end; return; }
  ck_store_cookies || { fail_journey $name "the main window did not appear"; tls_end; return; }
  start_player || { fail_journey $name "the main window did not appear at the second start"; tls_end; return; }
  # The first request stores the host's cookie: the editor lists it.
  tls_transfers 1 || { fail_journey $name "adding a watch page made no request"; tls_end; return; }
  # The next request carries it.
  tls_transfers 1 || { fail_journey $name "a second page made no request"; tls_end; return; }
  sent=$(tls_cookies_from 2)
  if ! tls_has 'sid=1' <<< "$sent"; then
    fail_journey $name "the host's cookie was not sent back: '$sent'"
    tls_end
    return
  fi
  ck_open_network || { fail_journey $name "no Network tab"; tls_end; return; }
  ck_storage Modify
  if ! until_true 60 ck_frame_shown Cookies || ! until_true 60 ck_row_count_is Cookies 3; then
    fail_journey $name "after the first request the editor lists '$(ck_rows Cookies | paste -sd '|')'"
    tls_end
    return
  fi
  rows=$(ck_rows Cookies | sort -u | paste -sd '|')
  shot tls-editor
  if [ "$rows" != ".deridod.test" ]; then
    fail_journey $name "the editor lists '$rows', not the host's domain"
    tls_end
    return
  fi
  # By Domain, then by Name: CONSENT, sid, SOCS. The second row goes, and
  # OK writes the file and reloads the library.
  ck_click Cookies "list item" .deridod.test
  xdotool key Down Delete
  if ! until_true 60 ck_row_count_is Cookies 2; then
    fail_journey $name "Delete left '$(ck_rows Cookies | paste -sd '|')'"
    tls_end
    return
  fi
  ck_press Cookies OK
  until_true 60 ck_frame_gone Cookies || { fail_journey $name "OK left the editor open"; tls_end; return; }
  from=$(($(tls_requests) + 1))
  tls_transfers 11 || { fail_journey $name "a page added after the removal made no request"; tls_end; return; }
  sent=$(tls_cookies_from "$from" | paste -sd '|')
  if tls_cookies_from "$from" | tls_has 'sid=[^;]*'; then
    fail_journey $name "the removed cookie was sent again: $sent"
    tls_end
    return
  fi
  # Nor is it written back at the exit.
  close_frame Preferences
  exit_player
  if grep -qE $'\tsid\t' "$(ck_file)"; then
    fail_journey $name "after the exit cookies.txt holds the removed cookie again"
    tls_end
    return
  fi
  start_player || { fail_journey $name "the main window did not appear after the exit"; tls_end; return; }
  ck_open_network || { fail_journey $name "no Network tab after the exit"; tls_end; return; }

  # A curl command for the site with two cookies, pasted, OK, Flush.
  ck_hold_clipboard "curl 'https://www.deridod.test/p' -H 'cookie: sid=42; lang=en'"
  ck_storage Modify
  until_true 60 ck_frame_shown Cookies
  if ! ck_paste_lists 2; then
    fail_journey $name "the paste dialog lists '$(ck_rows Paste | paste -sd '|')'"
    tls_end
    return
  fi
  ck_press Paste OK
  until_true 60 ck_frame_gone Paste
  ck_press Cookies Flush
  until_true 60 bash -c 'grep -q "sid	42" "$0" 2> /dev/null' "$(ck_file)"
  ck_press Cookies OK
  until_true 60 ck_frame_gone Cookies
  from=$(($(tls_requests) + 1))
  tls_transfers 1 || { fail_journey $name "a page added after the paste made no request"; tls_end; return; }
  sent=$(tls_cookies_from "$from")
  if ! tls_has 'sid=42' <<< "$sent" || ! tls_has 'lang=en' <<< "$sent"; then
    fail_journey $name "after the paste the request carried '$sent'"
    tls_end
    return
  fi

  # Delete, Apply, the restart: the file is gone, and the first request
  # carries neither cookie.
  ck_storage Delete || { fail_journey $name "no Delete in the Storage menu"; tls_end; return; }
  local old=$player_pid
  if ! ck_press Preferences Apply ||
    ! until_true 60 ck_has "tamberlyne Preferences" label "Applying these changes requires restarting tamberlyne. Continue?"; then
    fail_journey $name "Apply asked nothing of a restart"
    tls_end
    return
  fi
  ck_click "tamberlyne Preferences" "push button" OK
  until_true 60 ck_gone "$old" || { fail_journey $name "the player did not end for its restart"; tls_end; return; }
  wait "$old" 2> /dev/null
  player_pid=
  until_true 60 ck_restarted "$old" || { fail_journey $name "no player came back after the restart"; tls_end; return; }
  player_pid=$(ck_restarted_pid)
  main_id=$(main_window)
  from=$(($(tls_requests) + 1))
  tls_transfers 1 || { fail_journey $name "a page added after the restart made no request"; ck_exit_restarted; tls_end; return; }
  sent=$(tls_cookies_from "$from")
  ck_exit_restarted
  cp "$tls_dir/requests.log" "$work/player-tls-requests.out"
  tls_end
  if tls_has 'sid=[^;]*' <<< "$sent" || tls_has 'lang=[^;]*' <<< "$sent"; then
    fail_journey $name "after Delete and the restart the request carried '$sent'"
    return
  fi
  if [ -e "$(ck_file)" ] && grep -qE $'\t(sid|lang)\t' "$(ck_file)"; then
    fail_journey $name "after the restart cookies.txt holds: $(grep -E $'\t(sid|lang)\t' "$(ck_file)" | paste -sd '|')"
    return
  fi
  pass_journey $name "sid=1 stored, sent back and listed; removed with OK: 11 requests without it, and cookies.txt lacks it after the exit; pasted sid=42; lang=en sent; after Delete, Apply and the restart neither is sent"
}

video_cookies_journeys=(video_cookie_storage video_cookie_paste video_cookie_locate video_cookie_tls video_load_feed)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  ck_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_CK_INSIDE:-}" ]; then
    "$ck_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$ck_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$ck_here/../build/release" --target tam_extbin_probe > /dev/null || exit 1
    VIDEO_CK_INSIDE=1 exec "$ck_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_cookies_journeys <<< "$JOURNEYS_ONLY"
  . "$ck_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-cookies "${video_cookies_journeys[@]}"
fi
