#!/usr/bin/env bash
# The video plug-in's menus and add windows as a person meets them on a
# private desktop (Xvfb with openbox, the player on the GTK backend), driven
# and read from outside with xdotool and the accessibility reader:
#   video_add_urls     a second start with "/command:Add multiple URLs..."
#                      opens the add-URLs window in the running player; its
#                      client area on the screen is, pixel for pixel, the
#                      picture the test tree's desktop case paints of the
#                      window headless (the test tree, build/test, must be
#                      built); two item URLs typed on one line and Enter
#                      close it, and the playlist then holds both entries;
#   video_open_browser with a "zu+https" entry selected,
#                      "/playlist_command:Open in browser" hands its https
#                      URL to the desktop opener (a fake xdg-open first on
#                      PATH records it); a "zu+file:///tmp/x.sh" entry
#                      selected hands nothing to it;
#   video_panels       View > Panels shows the plug-in's four panels as
#                      tabs beside the playlist, and they come back after a
#                      restart;
#   video_preferences_pages
#                      a second start with "run.sh /command:Preferences"
#                      opens the Preferences window; Tools, the plug-in's
#                      page and its "Video" page, found in the page tree by
#                      the reader and clicked, show their tabs, which the
#                      reader reads in order; on the Search tab a template's
#                      tile is read with the lines it shows as its
#                      description, and a double click on it opens the
#                      search's options menu ("add %tracknumber%"), which
#                      Escape closes; covered by another program's window
#                      (xmessage), the dialog comes back on top of the
#                      desktop's stacking at a third start with
#                      "/command:Preferences"; on the Video page's Window
#                      tab a click on the text colour's swatch opens the
#                      colour chooser (a window "Color"): Escape closes it
#                      and Apply stays grey; opened again, 200 typed into
#                      Red and Enter close it and light Apply;
#   video_auto_playlists a second start with "/command:Auto-updated
#                      Playlists" opens the auto-updated playlists window;
#                      left open at /exit it comes back at the next start
#                      while the main window stays the active one (the
#                      window manager's _NET_ACTIVE_WINDOW); the
#                      command again closes it, and it stays closed after a
#                      restart.
#
# Every wait is a poll that fails after 60 s.
#
# Run alone (bash scripts/desktop_journeys_video_menus.sh: see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

video_menus_url1="https://www.deridod.test/watch?v=aaaaaaaaaaa"
video_menus_url2="https://www.deridod.test/watch?v=bbbbbbbbbbb"

# A fake xdg-open first on PATH: each target it gets is one line of
# $work/opened.txt.
video_menus_opener() {
  mkdir -p "$work/opener"
  cat > "$work/opener/xdg-open" << EOF2
#!/bin/sh
printf '%s\n' "\$1" >> '$work/opened.txt'
EOF2
  chmod +x "$work/opener/xdg-open"
  : > "$work/opened.txt"
}

video_add_urls_window() { xdotool search --onlyvisible --name '^Add multiple URLs$' 2> /dev/null | head -n 1; }
video_rows_count() { "${reader[@]}" rows "$player_pid" 2> /dev/null | grep -c 'zu+https'; }
# Conditions for until_true, read again at every poll.
video_add_urls_shown() { test -n "$(video_add_urls_window)"; }
video_add_urls_gone() { test -z "$(video_add_urls_window)"; }
video_rows_at_least() { test "$(video_rows_count)" -ge "$1"; }

# The add-URLs window as a headless session paints it: the test tree's
# desktop case keeps it, run on an X server and a session bus of its own
# (as CTest runs it), its files in the journey's folder. A sentence on
# standard output when it could not be made; sets video_add_urls_picture.
video_add_urls_headless() {
  local cases="$repo/build/test/tests/plugin_video_ui_desktop_tests"
  video_add_urls_picture="$work/add-urls-case/AddUrlsOnTheDesktop.headless.png"
  [ -x "$cases" ] || { echo "no $cases: the test tree is not built"; return 1; }
  rm -rf "$work/add-urls-case"
  mkdir -p "$work/add-urls-case"
  (
    . "$repo/scripts/sanitizer_env.sh"
    export TAM_TEST_OUTPUT_DIR="$work/add-urls-case" TEST_TMPDIR="$work/add-urls-case" NO_AT_BRIDGE=1 \
      GTK_A11Y=none GTK_IM_MODULE=gtk-im-context-simple \
      LSAN_OPTIONS="suppressions=$repo/platform/ui/backend/gtk/tests/lsan.supp:print_suppressions=0"
    exec dbus-run-session --config-file="$repo/scripts/tests/session_bus.conf" -- \
      "$repo/scripts/xvfb_run.sh" -a -s "-screen 0 1920x1080x24 -dpi 96" \
      "$cases" --gtest_filter='AddUrlsOnTheDesktop.*'
  ) > "$work/add-urls-case.out" 2>&1 || { echo "the desktop case failed: $(tail -n 5 "$work/add-urls-case.out" | paste -sd '|')"; return 1; }
  [ -s "$video_add_urls_picture" ] || { echo "the desktop case kept no picture"; return 1; }
}
# Whether the window's client area on the screen is the headless picture
# (xwininfo's absolute corner is the client area's); each look is noted in
# $work/add-urls-compare.txt.
video_add_urls_as_painted() { # WINDOW
  local info X Y WIDTH HEIGHT differing
  info=$(xwininfo -id "$1" 2> /dev/null) || return 1
  X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
  Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
  WIDTH=$(sed -n 's/^ *Width: *//p' <<< "$info")
  HEIGHT=$(sed -n 's/^ *Height: *//p' <<< "$info")
  import -window root "$work/add-urls-screen.png" 2> /dev/null &&
    convert "$work/add-urls-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/add-urls-client.png" ||
    return 1
  differing=$(compare -metric AE "$video_add_urls_picture" "$work/add-urls-client.png" null: 2>&1 | cut -d' ' -f1)
  echo "client ${WIDTH}x${HEIGHT}+${X}+${Y}: $differing pixels differ" >> "$work/add-urls-compare.txt"
  [ "$differing" = 0 ]
}

journey_video_add_urls() {
  local w made
  made=$(video_add_urls_headless) || { fail_journey video_add_urls "$made"; return; }
  video_add_urls_picture="$work/add-urls-case/AddUrlsOnTheDesktop.headless.png"
  exit_player
  start_player || { fail_journey video_add_urls "the main window did not appear"; return; }
  "$program" "/command:Add multiple URLs..." > /dev/null 2>&1
  until_true 60 video_add_urls_shown || {
    fail_journey video_add_urls "no window \"Add multiple URLs\" after the second start"
    return
  }
  w=$(video_add_urls_window)
  shot add-urls-open
  # The caret blinks in the empty box: the picture is of a moment without it.
  until_true 60 video_add_urls_as_painted "$w" || {
    cp "$work/add-urls-client.png" "$work/add-urls-client-failed.png" 2> /dev/null
    cp "$video_add_urls_picture" "$work/add-urls-headless-failed.png" 2> /dev/null
    fail_journey video_add_urls "the window on the screen is not the desktop case's picture: $(tail -n 1 "$work/add-urls-compare.txt")"
    return
  }
  xdotool windowactivate --sync "$w" 2> /dev/null || xdotool windowfocus --sync "$w"
  wait_for 10 "the add-URLs window to have the focus" window_active "$w"
  xdotool type --delay 5 "$video_menus_url1 $video_menus_url2"
  xdotool key Return
  until_true 60 video_add_urls_gone || {
    fail_journey video_add_urls "Enter left the window open"
    return
  }
  until_true 60 video_rows_at_least 2 || {
    fail_journey video_add_urls "the playlist shows $(rows_text)"
    return
  }
  pass_journey video_add_urls "the window as the desktop case paints it; both entries added: $(rows_text)"
}

journey_video_open_browser() {
  local first
  exit_player
  video_menus_opener
  PATH="$work/opener:$PATH" start_player || { fail_journey video_open_browser "the main window did not appear"; return; }
  "$program" "/command:Add multiple URLs..." > /dev/null 2>&1
  until_true 60 video_add_urls_shown || { fail_journey video_open_browser "no add-URLs window"; return; }
  xdotool windowactivate --sync "$(video_add_urls_window)" 2> /dev/null
  wait_for 10 "the add-URLs window to have the focus" eval 'window_active "$(video_add_urls_window)"'
  xdotool type --delay 5 "$video_menus_url1"
  xdotool key Return
  until_true 60 video_rows_at_least 1 || { fail_journey video_open_browser "no entry: $(rows_text)"; return; }
  row_click 1 1 || { fail_journey video_open_browser "row 1 could not be clicked"; return; }
  "$program" "/playlist_command:Open in browser" > /dev/null 2>&1
  until_true 60 grep -qxF "$video_menus_url1" "$work/opened.txt" || {
    fail_journey video_open_browser "the opener got: $(paste -sd '|' "$work/opened.txt")"
    return
  }
  : > "$work/opened.txt"
  "$program" /add "zu+file:///tmp/x.sh" > /dev/null 2>&1
  until_true 60 sh -c "\"\$@\" rows $player_pid | grep -q 'zu+file'" sh "${reader[@]}" || {
    fail_journey video_open_browser "the file entry did not arrive: $(rows_text)"
    return
  }
  first=$("${reader[@]}" selected "$player_pid" 2> /dev/null | head -n 1)
  case "$first" in *zu+file*) ;; *)
    fail_journey video_open_browser "the file entry is not the selection: $first"
    return
    ;;
  esac
  "$program" "/playlist_command:Open in browser" > /dev/null 2>&1
  # The command ran on the main thread once the player answers the next
  # start: the opener has had its chance by then.
  "$program" "/playlist_command:Open in browser" > /dev/null 2>&1
  # Nor within a second after: the sleep is what is tested.
  sleep 1
  if [ -s "$work/opened.txt" ]; then
    fail_journey video_open_browser "a file item reached the opener: $(paste -sd '|' "$work/opened.txt")"
    return
  fi
  pass_journey video_open_browser "the https page opened; the file item opened nothing"
}

# View > Panels by keys: the ROW-th entry of the Panels submenu, whose
# Playback Visualization group (0) holds the plug-in's Video; Utility (1)
# follows, then the plug-in's own panels: Activity (2), Analysis Cache (3)
# and Search (Integrated) (4). View holds Always on top, Visualizations,
# Panels and the plug-in's pop-up.
video_panels_menu() { # ROW [Right]
  focus_main
  local popups k
  popups=$(player_popups)
  xdotool key alt+v
  wait_for 10 "the View menu" popup_opened "$popups" || return 1
  popups=$(player_popups)
  xdotool key Down Down Down Right
  wait_for 10 "View > Panels" popup_opened "$popups" || return 1
  for ((k = 0; k < $1; k++)); do xdotool key Down; done
  if [ "${2:-}" = Right ]; then
    popups=$(player_popups)
    xdotool key Right
    wait_for 10 "the Panels entry's submenu" popup_opened "$popups" || return 1
  fi
  keys_in_popup Return
}
video_panel_tab() { "${reader[@]}" find "$player_pid" '*' 'page tab' "$1" > /dev/null 2>&1; }

journey_video_panels() {
  local tab missing=
  exit_player
  start_player || { fail_journey video_panels "the main window did not appear"; return; }
  video_panels_menu 0 Right
  video_panels_menu 2
  video_panels_menu 3
  video_panels_menu 4
  for tab in "Video" "Activity" "Analysis Cache" "Search (Integrated)"; do
    video_panel_tab "$tab" || missing="$missing '$tab'"
  done
  shot video-panels
  if [ -n "$missing" ]; then
    "${reader[@]}" tree "$player_pid" '*' > "$work/player-video-panels-tree.out" 2>&1
    fail_journey video_panels "View > Panels left no tab for$missing"
    return
  fi
  exit_player
  start_player || { fail_journey video_panels "no main window after the restart"; return; }
  for tab in "Video" "Activity" "Analysis Cache" "Search (Integrated)"; do
    video_panel_tab "$tab" || missing="$missing '$tab'"
  done
  shot video-panels-after-restart
  if [ -n "$missing" ]; then
    fail_journey video_panels "after the restart no tab for$missing"
    return
  fi
  pass_journey video_panels "View > Panels shows Video, Activity, Analysis Cache and Search (Integrated) as tabs, and they come back after a restart"
}

# video_menus_click FRAME ROLE NAME: clicks the middle of the first object on
# the screen that the reader finds so.
video_menus_click() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "$1" "$2" "$3" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
}
# The Preferences window's tabs on the screen, in order, "|" between.
video_menus_tabs() { "${reader[@]}" tabs "$player_pid" Preferences 2> /dev/null | paste -sd '|'; }
video_menus_tree() {
  "${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep -E "tree item|page tab" | paste -sd ';'
}

# The first of the standard templates' tiles as the reader describes it:
# "showing", its box and its description, a tab between.
video_menus_template="Songs by this artist"
video_menus_tile() { "${reader[@]}" describe "$player_pid" Preferences "list item" "$video_menus_template" 2> /dev/null; }
video_menus_has() { "${reader[@]}" find_showing "$player_pid" "$@" > /dev/null 2>&1; }
video_menus_no_menu() { ! video_menus_has "*" "menu item" "add %tracknumber%"; }
# The desktop's managed windows bottom to top, one decimal id a line.
video_menus_stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING 2> /dev/null | sed 's/^[^#]*# *//' | tr ',' '\n' |
    while read -r id; do [ -n "$id" ] && printf '%d\n' "$id"; done
}
# video_menus_above A B: the window A stands above B in that order.
video_menus_above() {
  local a b
  a=$(video_menus_stacking | grep -nx "$1" | cut -d: -f1)
  b=$(video_menus_stacking | grep -nx "$2" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
# The stacking as names, bottom first.
video_menus_stacking_names() {
  video_menus_stacking | while read -r id; do printf '%s=%s; ' "$id" "$(xdotool getwindowname "$id" 2> /dev/null)"; done
}
# The covering window, by the instance name it was started with.
video_menus_cover() { xdotool search --onlyvisible --classname '^tam-cover$' 2> /dev/null | head -n 1; }
video_menus_preferences_window() {
  xdotool search --all --onlyvisible --pid "$player_pid" --name '^Preferences' 2> /dev/null | head -n 1
}

journey_video_preferences_pages() {
  local name=video_preferences_pages
  local main_tabs="Decoding|Metadata|Search|Playlist|Network|Maintenance" video_tabs="Playback|Window"
  exit_player
  start_player || { fail_journey $name "the main window did not appear"; return; }
  "$repo/run.sh" /command:Preferences > /dev/null 2>&1
  until_true 60 bash -c '"$0" "$1" frames "$2" | grep -q "^Preferences"' "${reader[@]}" "$player_pid" || {
    fail_journey $name "no Preferences window after the second start"
    return
  }
  video_menus_click Preferences "tree item" Tools || {
    fail_journey $name "no Tools in the page tree ($(video_menus_tree))"
    close_frame Preferences
    return
  }
  # Opens the branch; where it is open already, goes to its first page.
  xdotool key Right
  if ! video_menus_click Preferences "tree item" Deridod ||
    ! until_true 60 eval 'test "$(video_menus_tabs)" = "$main_tabs"'; then
    fail_journey $name "the plug-in's page shows the tabs '$(video_menus_tabs)' ($(video_menus_tree))"
    close_frame Preferences
    return
  fi
  shot preferences-main-page
  # The Search tab's first template: a tile read with its lines; a double
  # click on it opens the search's options menu.
  local tile xy
  if ! video_menus_click Preferences "page tab" Search ||
    ! until_true 60 eval 'video_menus_tile | grep -q "^showing	.*	..*"'; then
    fail_journey $name "no template tile with a description on the Search tab: '$(video_menus_tile)'"
    close_frame Preferences
    return
  fi
  tile=$(video_menus_tile | cut -f3)
  shot preferences-search-tab
  xy=$("${reader[@]}" find_showing "$player_pid" Preferences "list item" "$video_menus_template" 2> /dev/null)
  xdotool mousemove $xy click --repeat 2 --delay 80 1
  if ! until_true 60 video_menus_has "*" "menu item" "add %tracknumber%"; then
    fail_journey $name "a double click on a template opened no options menu ($(video_menus_tree))"
    xdotool key Escape
    close_frame Preferences
    return
  fi
  shot preferences-search-options
  xdotool key Escape
  if ! until_true 60 video_menus_no_menu; then
    fail_journey $name "Escape left the search's options menu open"
    close_frame Preferences
    return
  fi
  # Its lines: the template's query, then what its search does.
  case "$tile" in '["%artist%"], Destination '*) ;; *)
    fail_journey $name "the template's tile reads the description '$tile'"
    close_frame Preferences
    return
    ;;
  esac
  # Back in the page tree, the plug-in's branch opens.
  video_menus_click Preferences "tree item" Deridod
  xdotool key Right
  if ! video_menus_click Preferences "tree item" Video ||
    ! until_true 60 eval 'test "$(video_menus_tabs)" = "$video_tabs"'; then
    fail_journey $name "the Video page shows the tabs '$(video_menus_tabs)' ($(video_menus_tree))"
    close_frame Preferences
    return
  fi
  shot preferences-video-page
  # Another program's window over the whole screen takes the dialog's
  # place on top; the next request brings the dialog back over it.
  local prefs cover_pid cover
  prefs=$(video_menus_preferences_window)
  xmessage -geometry 1900x1040+0+0 -name tam-cover "covering the Preferences" > /dev/null 2>&1 &
  cover_pid=$!
  if ! until_true 60 eval 'test -n "$(video_menus_cover)"' || ! cover=$(video_menus_cover) ||
    ! until_true 60 video_menus_above "$cover" "$prefs"; then
    fail_journey $name "the covering window did not come over the dialog $prefs (stacking: $(video_menus_stacking_names))"
    kill "$cover_pid" 2> /dev/null
    wait "$cover_pid" 2> /dev/null
    close_frame Preferences
    return
  fi
  shot preferences-covered
  "$repo/run.sh" /command:Preferences > /dev/null 2>&1
  if [ -z "$prefs" ] || ! until_true 60 video_menus_above "$prefs" "$cover"; then
    fail_journey $name "the covered dialog ($prefs) stayed under the other window ($cover) after the second request (stacking: $(video_menus_stacking_names))"
    kill "$cover_pid" 2> /dev/null
    wait "$cover_pid" 2> /dev/null
    close_frame Preferences
    return
  fi
  shot preferences-raised
  kill "$cover_pid" 2> /dev/null
  wait "$cover_pid" 2> /dev/null
  local colours
  colours=$(video_menus_colour_step) || {
    fail_journey $name "$colours"
    xdotool key Escape
    close_frame Preferences
    return
  }
  close_frame Preferences
  pass_journey $name "the plug-in's page reads $main_tabs, its Video page $video_tabs; a tile reads '$tile' and opens the options menu; covered, the dialog came back on top; $colours"
}

# The Preferences' Apply: "sensitive" or "greyed".
video_menus_apply() { "${reader[@]}" sensitive "$player_pid" Preferences "push button" Apply 2> /dev/null; }
video_menus_apply_is() { test "$(video_menus_apply)" = "$1"; }
video_menus_colour_window() {
  xdotool search --all --onlyvisible --pid "$player_pid" --name '^Color$' 2> /dev/null | head -n 1
}
video_menus_colour_shown() { test -n "$(video_menus_colour_window)"; }
video_menus_colour_gone() { test -z "$(video_menus_colour_window)"; }
# The program's focus is in a text box of the chooser.
video_menus_colour_typing() {
  video_menus_colour_shown && "${reader[@]}" focused "$player_pid" 2> /dev/null | grep -q ' text$'
}
# The text colour's swatch: the box right of the first "Color:" label, on
# its line, as far from the label's left edge as twice the label is wide.
video_menus_swatch_click() {
  local box x y w h
  box=$("${reader[@]}" describe "$player_pid" Preferences label "Color:" 2> /dev/null) || return 1
  case "$box" in showing*) ;; *) return 1 ;; esac
  read -r x y w h <<< "$(cut -f2 <<< "$box")"
  xdotool mousemove $((x + 2 * w)) $((y + h / 2)) click 1
}
# On the Video page's Window tab, the text colour's swatch opens the colour
# chooser: Escape leaves Apply grey; opened again, a value typed in Red and
# Enter light it. Prints what was seen; false with the fault.
video_menus_colour_step() {
  video_menus_click Preferences "page tab" Window || { echo "no Window tab ($(video_menus_tree))"; return 1; }
  until_true 60 eval 'video_menus_has Preferences label "Color:"' || { echo "the Window tab shows no Color: label"; return 1; }
  until_true 60 video_menus_apply_is greyed || { echo "Apply reads '$(video_menus_apply)' before any change"; return 1; }
  shot preferences-window-tab
  video_menus_swatch_click || { echo "the text colour's label was not found"; return 1; }
  until_true 60 video_menus_colour_shown || { echo "a click on the text colour opened no window \"Color\""; return 1; }
  shot colour-chooser
  until_true 60 video_menus_colour_typing || { echo "the chooser took no focus"; return 1; }
  xdotool key Escape
  until_true 60 video_menus_colour_gone || { echo "Escape left the chooser open"; return 1; }
  # Open again: the page has handled the cancel by the time it shows.
  video_menus_swatch_click || { echo "the text colour's label was not found again"; return 1; }
  until_true 60 video_menus_colour_shown || { echo "the second click opened no chooser"; return 1; }
  video_menus_apply_is greyed || { echo "Apply reads '$(video_menus_apply)' after the chooser was cancelled"; return 1; }
  until_true 60 video_menus_colour_typing || { echo "the chooser took no focus the second time"; return 1; }
  xdotool key End BackSpace BackSpace BackSpace
  xdotool type --delay 5 200
  xdotool key Return
  until_true 60 video_menus_colour_gone || { echo "Enter left the chooser open"; return 1; }
  until_true 60 video_menus_apply_is sensitive || { echo "Apply reads '$(video_menus_apply)' after a colour was chosen"; return 1; }
  shot preferences-colour-chosen
  echo "the text colour's chooser cancelled left Apply grey, a red of 200 lit it"
}

video_auto_playlists_window() { xdotool search --onlyvisible --name '^Auto-updated Playlists$' 2> /dev/null | head -n 1; }
video_auto_playlists_shown() { test -n "$(video_auto_playlists_window)"; }
video_auto_playlists_gone() { test -z "$(video_auto_playlists_window)"; }
video_active_window() { xprop -root _NET_ACTIVE_WINDOW 2> /dev/null | grep -o '0x[0-9a-f]*' | head -n 1; }
video_main_is_active() {
  local active
  active=$(video_active_window)
  [ -n "$active" ] && [ -n "$main_id" ] && [ $((active)) -eq $((main_id)) ]
}

journey_video_auto_playlists() {
  local w active
  exit_player
  start_player || { fail_journey video_auto_playlists "the main window did not appear"; return; }
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 video_auto_playlists_shown || {
    fail_journey video_auto_playlists "no window \"Auto-updated Playlists\" after the second start"
    return
  }
  shot auto-playlists-open
  exit_player
  start_player || { fail_journey video_auto_playlists "no main window after the restart"; return; }
  until_true 60 video_auto_playlists_shown || {
    fail_journey video_auto_playlists "the window left open at exit did not come back"
    return
  }
  w=$(video_auto_playlists_window)
  shot auto-playlists-back
  # The desktop's active window, as its window manager records it on the
  # root window: the main window's, once the start-up has given it the
  # focus; never the window that came back.
  if ! until_true 60 video_main_is_active; then
    active=$(video_active_window)
    if [ -n "$active" ] && [ $((active)) -eq $((w)) ]; then
      fail_journey video_auto_playlists "the window came back activated"
    else
      fail_journey video_auto_playlists "the active window is '$(xdotool getwindowname "$active" 2> /dev/null)', not the main window"
    fi
    return
  fi
  "$program" "/command:Auto-updated Playlists" > /dev/null 2>&1
  until_true 60 video_auto_playlists_gone || {
    fail_journey video_auto_playlists "the command again left the window open"
    return
  }
  exit_player
  start_player || { fail_journey video_auto_playlists "no main window after the second restart"; return; }
  # A window left open comes back as the start-up ends, well within 5 s of
  # the main window.
  if until_true 5 video_auto_playlists_shown; then
    fail_journey video_auto_playlists "the window closed by its command came back after a restart"
    return
  fi
  pass_journey video_auto_playlists "opened by the command, back unactivated after an exit, closed by the command again and not back after a restart"
}

video_menus_journeys=(video_add_urls video_open_browser video_panels video_preferences_pages video_auto_playlists)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_menus_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-menus "${video_menus_journeys[@]}"
fi
