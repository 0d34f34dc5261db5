#!/usr/bin/env bash
# Journeys of the main window on a private desktop: the title bar names the
# playing track, the playlist marks the playing row, Ctrl+A and Delete edit
# the playlist and its context menu crops it, the Edit menu of an empty
# playlist still opens, Tab in Preferences marks each control it reaches, a
# playlist of 10,000 rows pages, wheels and drags to its end, and a screen
# reader opens File > Open... and the ReplayGain tab of Properties by name,
# after which Ctrl+P still reaches the main window. Driven from outside with
# xdotool, read with pyatspi, the window's name and screenshots.
#
# Sourced by the desktop suite or run alone as
# scripts/desktop_journeys_ui_host.sh is (the same helpers, the same private
# desktop); each journey_... function prints "PASS name ..." or
# "FAIL name: what was seen".

# ---- Readers of what the window shows ----

window_title() { xdotool getwindowname "$main_id" 2> /dev/null; }
title_is() { [ "$(window_title)" = "$1" ]; }
title_starts() { [[ "$(window_title)" == "$1"* ]]; }
row_count() { "${reader[@]}" rows "$player_pid" 2> /dev/null | wc -l; }
rows_are() { [ "$(row_count)" -eq "$1" ]; }
same_windows() { [ "$(visible_windows)" = "$1" ]; }

# The colours of a row's band in a screenshot, from the screen's left edge
# to the row's middle (where its text lies), one "count colour" a line.
row_colours() { # ROW (1 first) PICTURE
  local names x y
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "$(fnmatch_literal "${names[$(($1 - 1))]}")") ||
    return 1
  convert "$2" -crop "$((x))x10+0+$((y - 5))" +repage -format %c histogram:info:- 2> /dev/null
}
# Whether the row holds pixels of a colour that is neither grey nor white
# nor the highlight's blue: the playing mark's link colour, as text.
row_has_colour() { # ROW PICTURE
  row_colours "$1" "$2" | /usr/bin/python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"#([0-9A-Fa-f]{6})", line)
    if m:
        c = [int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)]
        if max(c) - min(c) > 60:
            sys.exit(0)
sys.exit(1)'
}

# A tagged tone as a real file is.
main_tagged_tone() { # FILE HERTZ SECONDS TITLE TRACK
  sox -n -r 44100 -c 2 -b 16 --comment "TITLE=$4" --add-comment "ARTIST=Journey" \
    --add-comment "ALBUM=Window" --add-comment "TRACKNUMBER=$5" "$1" synth "$3" sine "$2" vol 0.5
}

# ---- Journeys ----

# While a track plays the title bar reads "artist - [album #nn] title" and
# its row stands out in the link colour; Stop brings back the program's name.
journey_main_window_title() {
  local name=main_window_title
  main_tagged_tone "$music/title-a.flac" 440 8 "Title tone A" 1
  main_tagged_tone "$music/title-b.flac" 660 8 "Title tone B" 2
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  local idle
  idle=$(window_title)
  # Opened from outside, as a file manager opens them: the running player
  # takes the files and plays the first.
  "$program" "$music/title-a.flac" "$music/title-b.flac" > /dev/null 2>&1
  if ! until_true 10 title_is "Journey - [Window #01] Title tone A"; then
    fail_journey $name "while the first track plays the title reads '$(window_title)' (before: '$idle')"
    return 1
  fi
  # Row 2 selected alone: no highlight hides the mark on row 1. The list
  # repaints the rows when it hears of the new track, which may come after
  # the title: pictures are taken until one shows the mark (or the wait ends).
  row_click 2 1
  local playing stopped
  playing_shot() {
    shot title-playing
    playing=$(ls -t "$shots"/*title-playing.png | head -n 1)
    row_has_colour 1 "$playing"
  }
  local marked=0 unmarked=0
  until_true 5 playing_shot && marked=1
  local windows
  windows=$(visible_windows)
  menu p 0 # Stop
  if ! until_true 5 title_starts "tamberlyne v"; then
    fail_journey $name "after Stop the title reads '$(window_title)'"
    return 1
  fi
  # The menu's popup gone from over the rows, and the mark with the track.
  until_true 5 same_windows "$windows"
  stopped_shot() {
    shot title-stopped
    stopped=$(ls -t "$shots"/*title-stopped.png | head -n 1)
    ! row_has_colour 1 "$stopped"
  }
  until_true 5 stopped_shot && unmarked=1
  if [ "$marked" = 0 ] || [ "$unmarked" = 0 ]; then
    fail_journey $name "the playing row 1 is not drawn apart: $(row_colours 1 "$playing" | wc -l) colours while it played, $(row_colours 1 "$stopped" | wc -l) after Stop"
    return 1
  fi
  pass_journey "$name the title bar read 'Journey - [Window #01] Title tone A' while it played, with its row in colour, and '$(window_title)' after Stop"
}

# Ctrl+A selects every row and Delete removes them, Edit > Undo brings them
# back; the context menu of one row ends with Remove and Crop, and Crop
# keeps that row alone.
journey_playlist_edit_keys() {
  local name=playlist_edit_keys
  main_tagged_tone "$music/edit-a.flac" 440 1 "Edit tone A" 1
  main_tagged_tone "$music/edit-b.flac" 550 1 "Edit tone B" 2
  main_tagged_tone "$music/edit-c.flac" 660 1 "Edit tone C" 3
  exit_player
  if ! start_player "$music/edit-a.flac" "$music/edit-b.flac" "$music/edit-c.flac"; then
    fail_journey $name "no main window"
    return 1
  fi
  until_true 10 rows_are 3
  menu p 0 # Stop
  row_click 1 1
  xdotool key ctrl+a Delete
  if ! until_true 5 rows_are 0; then
    fail_journey $name "after Ctrl+A and Delete the playlist holds '$(rows_text)'"
    return 1
  fi
  menu e 0 # Undo
  # Read back after a restart: the accessible tree of a list refilled from
  # empty may lag behind what the screen shows.
  exit_player
  if ! start_player || ! until_true 10 rows_are 3; then
    fail_journey $name "after Edit > Undo and a restart the playlist holds '$(rows_text)'"
    return 1
  fi
  context_menu 2 || {
    fail_journey $name "no row 2 to click"
    return 1
  }
  shot edit-context-menu
  # The Edit menu's commands come after the tracks' own.
  local cx cy
  if ! read -r cx cy < <("${reader[@]}" find "$player_pid" "*" "menu item" "Crop"); then
    xdotool key Escape
    fail_journey $name "the context menu of row 2 holds no Crop"
    return 1
  fi
  xdotool mousemove "$cx" "$cy" click 1
  wait_for 10 "Crop to keep one row" rows_are 1
  exit_player
  start_player
  if ! until_true 10 rows_are 1 || [[ "$(rows_text)" != *"Edit tone B"* ]]; then
    fail_journey $name "after the context menu's second row the playlist holds '$(rows_text)'"
    return 1
  fi
  pass_journey "$name Ctrl+A and Delete emptied the playlist, Undo brought its three rows back, the context menu's Crop kept '$(rows_text)'"
}

# On a new, empty playlist Alt+E still opens the Edit menu (its items
# greyed), and a menu opened before does not turn it into a greyed title.
journey_edit_menu_empty_playlist() {
  local name=edit_menu_empty_playlist
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  menu f 4 # New playlist
  wait_for 10 "the new, empty playlist" rows_are 0
  # Any menu opened once, on the empty playlist.
  focus_main
  local popups
  popups=$(player_popups)
  xdotool key alt+f
  wait_for 10 "the File menu" popup_opened "$popups"
  keys_in_popup Escape Escape
  local before after
  before=$(visible_windows)
  popups=$(player_popups)
  xdotool key alt+e
  wait_for 10 "the Edit menu" popup_opened "$popups"
  after=$(visible_windows)
  shot edit-menu-empty
  xdotool key Escape Escape
  if [ "$before" = "$after" ]; then
    fail_journey $name "Alt+E on an empty playlist opened no menu"
    return 1
  fi
  pass_journey "$name Alt+E opened the Edit menu on an empty playlist"
}

# Preferences opened with Ctrl+P: each Tab press moves the focus on round
# the dialog's controls, and the control it comes to shows it: its pixels
# after the press differ from its pixels before (a focus frame, a focused
# highlight, a caret or a focus colour).
journey_focus_ring() {
  local name=focus_ring
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  focus_main
  xdotool key ctrl+p
  wait_for 10 "Ctrl+P's Preferences window" frame_shows Preferences
  wait_for 10 "the Preferences window's OK button" reader_finds Preferences "push button" OK
  local before after k x y w h role box seen=()
  shot focus-start
  before=$(ls -t "$shots"/*focus-start.png | head -n 1)
  # Whether the focused control's pixels differ from before the press, in a
  # screenshot taken now: the focus is drawn a moment after it moves.
  focus_drawn() {
    shot "focus-tab$k"
    after=$(ls -t "$shots"/*"focus-tab$k.png" | head -n 1)
    read -r x y w h role < <("${reader[@]}" focused "$player_pid") || return 1
    box="${w}x${h}+${x}+${y}"
    [ "$(convert "$before" "$after" -crop "$box" +repage -compose difference -composite -format '%[fx:maxima]' info:)" != 0 ]
  }
  for k in $(seq 1 12); do
    xdotool key Tab
    x=
    until_true 5 focus_drawn
    if [ -z "$x" ]; then
      xdotool key Escape
      fail_journey $name "after Tab press $k nothing has the focus"
      return 1
    fi
    if ! focus_drawn; then
      xdotool key Escape
      fail_journey $name "Tab press $k gave the focus to a $role at $box that looks as it did before"
      return 1
    fi
    seen+=("$role")
    before=$after
  done
  xdotool key Escape
  pass_journey "$name each of 12 Tab presses in Preferences marked the control it reached (${seen[*]})"
}

# ---- A playlist of 10,000 rows ----

# What the reader reads of the playlist's view: sets view (its "key value"
# lines) and view_top, view_last (row numbers), view_rows (whole rows
# shown), row_h and the areas' corners.
read_view() {
  view=$("${reader[@]}" view "$player_pid" 2> /dev/null) || return 1
  view_count=$(view_value count)
  view_top=$(view_value top | cut -d' ' -f1)
  view_last=$(view_value last | cut -d' ' -f1)
  view_rows=$(view_value rows)
  view_states=$(view_value states)
  row_h=$(view_value row_height)
  read -r area_x area_y area_w area_h <<< "$(view_value area)"
  read -r column_x column_w <<< "$(view_value column)"
  read -r bar_x bar_y bar_w bar_h <<< "$(view_value bar)"
  [ -n "$view_top" ]
}
view_value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' <<< "$view"; }
view_top_is() { read_view && [ "$view_top" = "$1" ]; }
view_count_is() { read_view; [ "$view_count" = "$1" ]; }

# The player started on a playlist that holds FILE... alone: opened (the
# playlist earlier journeys left is replaced), then stopped from the command
# line, so that no row stands out as the playing one; waits for COUNT rows.
start_on_playlist() { # COUNT FILE...
  local count=$1
  shift
  exit_player
  start_player "$@" || return 1
  until_true 60 view_count_is "$count" || return 1
  "$program" /stop > /dev/null 2>&1
  until_true 10 title_starts "tamberlyne v"
}
# What the screenshot PICTURE shows of the playlist's first column, read from
# the picture alone: "top N ..." with N the top row's number (0 when the
# picture reads as no place of the list). Each row's text ends a row-coded
# number of "W"s further right (see the reader's long_list).
shot_read() { # PICTURE
  "${reader[@]}" shot_rows "$1" $((column_x + 3)) $((column_x + column_w - 3)) "$area_y" \
    $((area_y + area_h)) "$row_h" "$view_count"
}
shot_top() { shot_read "$1" | awk '{ print $2 }'; }
# The scroll bar's thumb in PICTURE: sets thumb_top, thumb_bottom, track_top
# and track_bottom.
read_thumb() { # PICTURE
  local out
  out=$("${reader[@]}" thumb "$1" "$bar_x" "$bar_y" "$bar_w" "$bar_h") || return 1
  read -r _ thumb_top thumb_bottom _ track_top track_bottom <<< "$out"
  [ "$thumb_top" != none ]
}
last_shot() { ls -t "$shots"/*"$1.png" | head -n 1; }

# After what the keys or the pointer did (NAME): the reader's top row and
# the top row the screenshot shows are both WANTED. Sets seen_top.
long_top_is() { # NAME WANTED
  wait_for 10 "the reader's top row to be $2 ($1)" view_top_is "$2"
  # The screen is drawn a moment after the reader's rows move.
  long_shot_top_is() {
    shot "long-$1"
    seen_top=$(shot_top "$(last_shot "long-$1")")
    [ "$seen_top" = "$2" ]
  }
  wait_for 10 "the screenshot's top row to be $2 ($1)" long_shot_top_is "$1" "$2"
  read_view
  [ "$view_top" = "$2" ] && [ "$seen_top" = "$2" ] && [ "$view_states" = ok ]
}
long_top_fail() { # NAME WHAT
  fail_journey long_playlist_paging "$2: the reader's top row is ${view_top:-none} ('$(awk '$1 == "top"' <<< "$view" | cut -d' ' -f3-)'), the screenshot's top row ${seen_top:-unread} ($(shot_read "$(last_shot "long-$1")")), the rows' states: $view_states"
}

# A playlist of 10,000 rows, its window sized to show 30 whole rows: Page
# Down twice from row 1 and ten wheel clicks each bring row 31 to the top;
# Page Down down the list, the End key and a drag of the scroll bar's thumb
# to the end of its track each show rows 9,971 to 10,000. The top row is read
# over AT-SPI (the rows' places and showing states) and, apart from it, from
# each screenshot (the rows' text widths code their numbers); the thumb is
# found in the screenshots, small on so long a list and where the view is.
journey_long_playlist_paging() {
  local name=long_playlist_paging count=10000
  sox -n -r 44100 -c 2 -b 16 "$music/long.flac" synth 1 sine 440 vol 0.5
  "${reader[@]}" long_list "$music" $count
  if ! start_on_playlist $count "$music/long.m3u8"; then
    fail_journey $name "the playlist holds ${view_count:-no} rows, not $count, or the title reads '$(window_title)' after /stop"
    return 1
  fi
  # The window's height set so that its rows area holds 30 whole rows.
  local width height
  eval "$(xdotool getwindowgeometry --shell "$main_id")"
  width=$WIDTH
  height=$((HEIGHT + 30 * row_h - area_h))
  xdotool windowsize --sync "$main_id" "$width" "$height"
  wait_for 10 "30 whole rows after the resize" eval 'read_view && [ "$view_rows" = 30 ]'
  read_view
  if [ "$view_rows" != 30 ] || [ "$area_h" != $((30 * row_h)) ]; then
    fail_journey $name "the window sized to ${width}x$height shows $view_rows whole rows in $area_h pixels (rows of $row_h)"
    return 1
  fi
  # Row 1 alone selected, by a click on it.
  xdotool mousemove $((area_x + 60)) $((area_y + row_h / 2)) click 1
  if ! long_top_is start 1; then
    long_top_fail start "at the start"
    return 1
  fi
  local picture
  picture=$(last_shot long-start)
  if ! read_thumb "$picture" || [ $((thumb_bottom - thumb_top)) -gt $(((track_bottom - track_top) / 10)) ] ||
    [ "$thumb_top" -gt $((track_top + 1)) ]; then
    fail_journey $name "at the top of $count rows the thumb spans ${thumb_top:-?}-${thumb_bottom:-?} of the track $track_top-$track_bottom"
    return 1
  fi
  local start_thumb="$thumb_top-$thumb_bottom"

  xdotool key Page_Down Page_Down
  if ! long_top_is page-down 31; then
    long_top_fail page-down "after Page Down twice from row 1"
    return 1
  fi
  xdotool key Home
  until_true 5 view_top_is 1
  xdotool mousemove $((area_x + area_w / 2)) $((area_y + area_h / 2))
  xdotool click --repeat 10 --delay 80 5
  if ! long_top_is wheel 31; then
    long_top_fail wheel "after ten wheel clicks from the top"
    return 1
  fi

  xdotool key Home
  until_true 5 view_top_is 1
  xdotool key --delay 15 --repeat 340 Page_Down
  if ! until_true 30 view_top_is 9971 || ! long_top_is page-down-sweep 9971 || [ "$view_last" != $count ]; then
    long_top_fail page-down-sweep "after 340 presses of Page Down (last row ${view_last:-?})"
    return 1
  fi
  picture=$(last_shot long-page-down-sweep)
  if ! read_thumb "$picture" || [ "$thumb_bottom" -lt $((track_bottom - 1)) ]; then
    fail_journey $name "at the end of the list the thumb spans ${thumb_top:-?}-${thumb_bottom:-?} of the track $track_top-$track_bottom"
    return 1
  fi
  local end_thumb="$thumb_top-$thumb_bottom"

  xdotool key Home
  until_true 5 view_top_is 1
  xdotool key End
  if ! long_top_is end 9971 || [ "$view_last" != $count ]; then
    long_top_fail end "after the End key (last row ${view_last:-?})"
    return 1
  fi

  xdotool key Home
  wait_for 5 "the reader's top row to be 1 again" view_top_is 1
  # The thumb is drawn at the top a moment after the rows move.
  thumb_at_top() {
    shot long-before-drag
    picture=$(last_shot long-before-drag)
    read_thumb "$picture" && [ "$thumb_top" -le $((track_top + 1)) ]
  }
  wait_for 10 "the thumb drawn at the track's top" thumb_at_top
  if ! read_thumb "$picture"; then
    fail_journey $name "no thumb in the scroll bar before the drag"
    return 1
  fi
  local grab_x=$((bar_x + bar_w / 2)) grab_y=$(((thumb_top + thumb_bottom) / 2)) y
  xdotool mousemove "$grab_x" "$grab_y" mousedown 1
  # The pauses are a hand's pace along the drag, not waits for the program.
  for y in $(seq $((grab_y + 20)) 40 $((track_bottom + 20))) $((track_bottom + 20)); do
    xdotool mousemove "$grab_x" "$y"
    sleep 0.05
  done
  xdotool mouseup 1
  if ! long_top_is thumb-drag 9971 || [ "$view_last" != $count ]; then
    long_top_fail thumb-drag "after a drag of the thumb from $grab_y to the track's end $track_bottom (last row ${view_last:-?})"
    return 1
  fi
  pass_journey "$name 30 rows of $count shown: Page Down twice and ten wheel clicks brought row 31 to the top, 340 Page Downs, End and the thumb's drag rows 9971-10000 (read over AT-SPI and from the screenshots); the thumb spans $start_thumb of the track $track_top-$track_bottom at the top, $end_thumb at the end"
}

# ---- A screen reader's ways ----

frame_open() { "${reader[@]}" frames "$player_pid" 2> /dev/null | grep -q "^$1"; }
frame_gone() { ! frame_open "$1"; }

# File > Open... found over AT-SPI by its role and name, in the File menu of
# the menu bar, and activated there as a screen reader does (no key, no
# click): the file chooser opens, transient for the main window.
journey_open_by_reader() {
  local name=open_by_reader
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  local before acted
  before=$(visible_windows)
  if ! acted=$("${reader[@]}" activate "$player_pid" tamberlyne "menu bar" "*" menu File "menu item" "Open..." 2>&1); then
    fail_journey $name "File > Open... over AT-SPI: $acted"
    return 1
  fi
  if ! wait_chooser "$before"; then
    fail_journey $name "the action '$acted' of File > Open... showed no chooser"
    return 1
  fi
  shot reader-open-chooser
  local chooser
  chooser=$(xdotool getwindowname "$chooser_id")
  if ! transient_for_main; then
    xdotool key Escape
    fail_journey $name "the chooser '$chooser' is not transient for the main window"
    return 1
  fi
  xdotool windowactivate --sync "$chooser_id" 2> /dev/null
  xdotool key Escape
  until_true 5 chooser_gone
  pass_journey "$name the File menu's item 'Open...' found by role and name, its action '${acted%%$'\t'*}' (keys '${acted#*$'\t'}') opened the chooser '$chooser'"
}

# Properties opened with Alt+Enter on a row with ReplayGain tags: its
# ReplayGain tab, chosen by name through the page tab list, shows its rows
# (the Metadata tab's rows no longer showing) and the track gain is read as
# its row's value, drawn on the screen. Closed with OK, then with Escape:
# each time Ctrl+P, typed with no click, opens Preferences.
journey_properties_by_reader() {
  local name=properties_by_reader file="$music/gain.flac"
  sox -n -r 44100 -c 2 -b 16 --comment "TITLE=Gain tone" --add-comment "REPLAYGAIN_TRACK_GAIN=-3.21 dB" \
    --add-comment "REPLAYGAIN_TRACK_PEAK=0.501" "$file" synth 3 sine 440 vol 0.5
  if ! start_on_playlist 1 "$file"; then
    fail_journey $name "no main window with the tagged row alone (${view_count:-no} rows, the title '$(window_title)')"
    return 1
  fi
  row_click 1 1
  xdotool key alt+Return
  if ! until_true 10 frame_open Properties; then
    fail_journey $name "Alt+Enter on the row opened no Properties"
    return 1
  fi
  local chose gain title
  if ! chose=$("${reader[@]}" choose_tab "$player_pid" Properties ReplayGain 2>&1); then
    close_frame Properties
    fail_journey $name "the ReplayGain tab over AT-SPI: $chose"
    return 1
  fi
  gain_shown() {
    gain=$("${reader[@]}" describe "$player_pid" Properties "list item" "Track gain" 2> /dev/null)
    [ "$(cut -f1 <<< "$gain")" = showing ] && [ -n "$(cut -f3 <<< "$gain")" ]
  }
  if ! until_true 5 gain_shown; then
    close_frame Properties
    fail_journey $name "after choosing ReplayGain its Track gain row reads '$gain'"
    return 1
  fi
  title=$("${reader[@]}" describe "$player_pid" Properties "list item" "Title : *" 2> /dev/null)
  if [ "$(cut -f1 <<< "$title")" != hidden ]; then
    close_frame Properties
    fail_journey $name "with ReplayGain chosen the Metadata tab's Title row is '$(cut -f1 <<< "$title")'"
    return 1
  fi
  if [ "$(cut -f3 <<< "$gain")" != "Value: -3.21 dB" ]; then
    close_frame Properties
    fail_journey $name "the Track gain row's value reads '$(cut -f3 <<< "$gain")', the file holds -3.21 dB"
    return 1
  fi
  # The value is drawn: the row's right half, where its value column lies,
  # holds text (a moment after the tab shows it).
  local x y w h drawn
  read -r x y w h <<< "$(cut -f2 <<< "$gain")"
  value_drawn() {
    shot reader-replaygain
    drawn=$("${reader[@]}" ink "$(last_shot reader-replaygain)" $((x + w / 2)) $((y + 2)) $((w / 2 - 2)) $((h - 4)))
    [ "${drawn:-0}" -ge 10 ]
  }
  wait_for 10 "the Track gain value drawn" value_drawn
  if [ "${drawn:-0}" -lt 10 ]; then
    close_frame Properties
    fail_journey $name "the Track gain row's value column shows nothing on the screen ($drawn pixels of text)"
    return 1
  fi
  local round closed_by=()
  for round in ok escape; do
    if [ $round = ok ]; then
      local xy
      xy=$("${reader[@]}" find "$player_pid" Properties "push button" OK) && xdotool mousemove $xy click 1
    else
      row_click 1 1
      xdotool key alt+Return
      if ! until_true 10 frame_open Properties; then
        fail_journey $name "Alt+Enter on the row opened no Properties the second time"
        return 1
      fi
      wait_for 10 "the Properties window to have the focus" eval '[[ "$(xdotool getactivewindow getwindowname 2> /dev/null)" == *Properties* ]]'
      xdotool key Escape
    fi
    if ! until_true 5 frame_gone Properties; then
      fail_journey $name "Properties stayed open after $round"
      return 1
    fi
    wait_for 10 "the main window to have the focus back" window_active "$main_id"
    xdotool key ctrl+p
    if ! until_true 5 frame_open Preferences; then
      shot "reader-after-$round"
      fail_journey $name "after Properties closed with $round, Ctrl+P opened no Preferences (frames: $("${reader[@]}" frames "$player_pid" | paste -sd ','))"
      return 1
    fi
    wait_for 10 "the Preferences window's OK button" reader_finds Preferences "push button" OK
    shot "reader-preferences-after-$round"
    close_frame Preferences
    until_true 5 frame_gone Preferences
    closed_by+=("$round")
  done
  pass_journey "$name ReplayGain chosen by name showed 'Track gain' with '$(cut -f3 <<< "$gain")' on the screen ($drawn pixels), the Metadata rows hidden; after Properties closed with ${closed_by[*]}, Ctrl+P opened Preferences each time"
}

main_window_journeys=(${MAIN_WINDOW_JOURNEYS:-main_window_title playlist_edit_keys edit_menu_empty_playlist focus_ring long_playlist_paging open_by_reader properties_by_reader})

# ---- Alone: a desktop of its own ----
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-main-window "${main_window_journeys[@]}"
fi
