#!/usr/bin/env bash
# Journeys of the standard UI module's hosts on a private desktop: the
# playlist tabs and the playlist view's columns, the panels (the radio
# panels on a directory served on loopback), the library search and the
# library selection playlist, what pyatspi reads of the panels and the
# search window, and a start without the element host. Driven from outside
# with xdotool, read with pyatspi, screenshots, recordings and the
# program's files.
#
# Sourced by the desktop suite (scripts/desktop_blackbox.sh), which starts
# the desktop and defines the helpers used here (start_player, exit_player,
# menu, focus_main, tone, shot, pass_journey, fail_journey, until_true,
# reader, music, profile, player_pid, main_id); each journey_... function
# prints "PASS name ..." or "FAIL name: what was seen".
#
# Run alone (bash scripts/desktop_journeys_ui_host.sh), it runs these
# journeys on a desktop of its own (scripts/desktop_journeys_alone.sh) and
# exits 1 when one failed.

# ---- Readers of what the window shows ----

# One reader of the main window's accessible tree:
#   extents ROLE INDEX  "x y width height" (desktop coordinates) of the
#                       INDEX-th accessible of the role (0 first)
#   headers             the playlist header's column names, one a line
#   rows                every row's name (its first cell), empty ones too
#   named ROLE NAME     "x y width height" of the first accessible of the
#                       role with the name, in any window of the player
#   frame_rows TITLE    every row's name in the first list of the player's
#                       window of that title
#   table_rows PREFIX   the row count of the first table in the player's
#                       window whose title starts with PREFIX, read live
#   table_cell TITLE ROW  "x y" of the middle of the ROW-th row (0 first)
#                       of the first table in the window of that title
#   names ROLE          every name of the role in the player's windows
#   playlist            "TAB|NAME": the selected playlist tab's name and
#                       the playlist view's accessible name
#   tree                every accessible of the player's windows, one a
#                       line: depth, role, name (for a failing journey)
ui_host_atspi() { # COMMAND ARGUMENT...
  /usr/bin/python3 - "$player_pid" "$@" << 'EOF'
import sys, time
import gi
gi.require_version("Atspi", "2.0")
import pyatspi
pid, command, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
def walk(o):
    yield o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)
def of_role(role):
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is None or a.get_process_id() != pid:
            continue
        for k in range(a.childCount):
            f = a.getChildAtIndex(k)
            if f is not None and (f.name or "").startswith("tamberlyne"):
                return [o for o in walk(f) if o.getRole() == role]
    return []
# The player's application objects.
def apps():
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.get_process_id() == pid:
            yield a
# The table of the first list in the first of the player's windows whose
# title passes the test; None before there is one.
def first_table(title_test):
    for a in apps():
        for k in range(a.childCount):
            f = a.getChildAtIndex(k)
            if f is None or not title_test(f.name or ""):
                continue
            for o in walk(f):
                if o.getRole() == pyatspi.ROLE_LIST:
                    try:
                        return o.queryTable()
                    except NotImplementedError:
                        pass
    return None
end = time.monotonic() + 10
while True:
    d = pyatspi.Registry.getDesktop(0)
    if command == "extents":
        found = of_role(getattr(pyatspi, "ROLE_" + args[0].upper().replace(" ", "_")))
        if len(found) > int(args[1]):
            e = found[int(args[1])].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(e.x, e.y, e.width, e.height)
            sys.exit(0)
    elif command == "headers":
        for o in of_role(pyatspi.ROLE_COLUMN_HEADER):
            print(o.name)
        sys.exit(0)
    elif command == "named":
        role = getattr(pyatspi, "ROLE_" + args[0].upper().replace(" ", "_"))
        for a in apps():
            for o in walk(a):
                if o.getRole() == role and (o.name or "") == args[1]:
                    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    print(e.x, e.y, e.width, e.height)
                    sys.exit(0)
    elif command == "frame_rows":
        # The bridge tells one change however many rows came or went, so a
        # reader's cache of the children may be short: the rows are counted
        # and named through the table.
        table = first_table(lambda name: name == args[0])
        if table is not None:
            for r in range(table.nRows):
                item = table.getAccessibleAt(r, 0)
                if item is not None:
                    item.clear_cache()
                    print(item.name or "")
            sys.exit(0)
    elif command == "table_rows":
        table = first_table(lambda name: name.startswith(args[0]))
        if table is not None:
            print(table.nRows)
            sys.exit(0)
    elif command == "table_cell":
        table = first_table(lambda name: name == args[0])
        if table is not None:
            e = table.getAccessibleAt(int(args[1]), 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(e.x + 20, e.y + e.height // 2)
            sys.exit(0)
    elif command == "playlist":
        # The playlist tabs come first in the main window, the playlist
        # view is its first list.
        tabs, lists = of_role(pyatspi.ROLE_PAGE_TAB_LIST), of_role(pyatspi.ROLE_LIST)
        if tabs and lists:
            row = [tabs[0].getChildAtIndex(i) for i in range(tabs[0].childCount)]
            chosen = [t.name or "" for t in row if t is not None and t.getState().contains(pyatspi.STATE_SELECTED)]
            print("%s|%s" % ("/".join(chosen), lists[0].name or ""))
            sys.exit(0)
    elif command == "names":
        # Every name of the role in the player's windows, one a line.
        role = getattr(pyatspi, "ROLE_" + args[0].upper().replace(" ", "_"))
        names = [o.name or "" for a in apps() for o in walk(a) if o.getRole() == role]
        if names:
            print("\n".join(names))
            sys.exit(0)
    elif command == "tree":
        def show(o, depth):
            print("%s%s: %s" % ("  " * depth, o.getRoleName(), o.name or ""))
            for i in range(o.childCount):
                c = o.getChildAtIndex(i)
                if c is not None:
                    show(c, depth + 1)
        for a in apps():
            show(a, 0)
        sys.exit(0)
    elif command == "rows":
        lists = of_role(pyatspi.ROLE_LIST)
        if lists:
            for r in range(lists[0].childCount):
                item = lists[0].getChildAtIndex(r)
                if item is not None and item.getRole() == pyatspi.ROLE_LIST_ITEM:
                    print(item.name or "")
        sys.exit(0)
    if time.monotonic() > end:
        sys.exit("no %s in the main window" % " ".join(args))
    time.sleep(0.2)
EOF
}
ui_host_extents() { ui_host_atspi extents "$1" "${2:-0}"; }
ui_host_header_names() { ui_host_atspi headers; }
ui_host_all_rows() { ui_host_atspi rows | paste -sd '|'; }

# The playlists' names in the store's order, one a line ("" before the
# store has written its index).
ui_host_stored_playlists() {
  sed -e 's/^\xEF\xBB\xBF//' -e 's/\r$//' -e 's/^[^:]*://' "$profile/playlists-v2.0/index.txt" 2> /dev/null
}

# The tab row: sets tabs_x, tabs_y (its left end and middle) and tabs_w.
ui_host_tab_row() {
  local x y w h
  read -r x y w h < <(ui_host_extents "page tab list") || return 1
  tabs_x=$x
  tabs_y=$((y + 11))
  tabs_w=$w
}

# ---- Journeys ----

# Three playlists made with File > New playlist show as tabs; a click on the
# first brings back its tracks; a double click renames it, a drag moves it
# last, a middle click removes the (new) first one; the store's index says
# so after the exit, and after a restart the tabs hold the same playlists.
journey_playlist_tabs() {
  local name=playlist_tabs
  tone "$music/tabs-a.flac" 440 2 "Tab tone A"
  tone "$music/tabs-b.flac" 660 2 "Tab tone B"
  exit_player
  # One playlist to begin with, whatever journeys before left.
  rm -rf "$profile/playlists-v2.0"
  if ! start_player "$music/tabs-a.flac" "$music/tabs-b.flac"; then
    fail_journey $name "no main window"
    return 1
  fi
  wait_for 10 "the two files' rows" ui_host_two_rows
  menu f 4 # New playlist
  menu f 4
  # Each new playlist is active at once, and empty.
  wait_for 10 "a new, empty playlist" rows_read ""
  local before
  before=$(rows_text)
  if ! ui_host_tab_row; then
    fail_journey $name "no page tab list in the main window"
    return 1
  fi
  shot tabs-three
  # The first tab starts at the row's left end.
  xdotool mousemove $((tabs_x + 12)) "$tabs_y" click 1
  # The accessible tree may hold a row's old name for a while after the
  # list was refilled: any of the first playlist's titles shows it back.
  until_true 5 ui_host_rows_hold "Tab tone"
  local first
  first=$(rows_text)
  if [ -n "$before" ] || [[ "$first" != *"Tab tone"* ]]; then
    fail_journey $name "the new playlist showed '$before'; the first tab's rows read '$first'"
    return 1
  fi
  # Renamed in place.
  xdotool mousemove $((tabs_x + 12)) "$tabs_y" click --repeat 2 --delay 80 1
  wait_for 10 "the tab's name editor" focused_text_begins ""
  xdotool key ctrl+a
  xdotool type --delay 30 "Tones"
  xdotool key Return
  wait_for 10 "a tab named Tones" ui_host_has_tab Tones
  local tones_at
  read -r tones_at _ < <(ui_host_atspi named "page tab" Tones)
  # Dragged along the row to its right end: it passes every other tab. The
  # pauses are a hand's pace, not waits for the program.
  xdotool mousemove $((tabs_x + 12)) "$tabs_y" mousedown 1
  local x
  for x in $(seq $((tabs_x + 20)) 15 $((tabs_x + 500))); do
    xdotool mousemove "$x" "$tabs_y"
    sleep 0.05
  done
  xdotool mouseup 1
  wait_for 10 "the Tones tab to move right of $tones_at" ui_host_tab_right_of Tones "$tones_at"
  # The first tab now is a new playlist: a middle click removes it.
  local tab_count
  tab_count=$(ui_host_tab_count)
  xdotool mousemove $((tabs_x + 12)) "$tabs_y" click 2
  wait_for 10 "the middle-clicked tab to go" ui_host_tab_count_is $((tab_count - 1))
  shot tabs-after
  exit_player
  local stored
  # What the store holds is this journey's: it began without playlists.
  stored=$(ui_host_stored_playlists | paste -sd '|')
  if [ "$(ui_host_stored_playlists | wc -l)" -ne 2 ] || [[ "$stored" != *"|Tones" ]]; then
    fail_journey $name "after rename, drag and middle click the store holds '$stored' (wanted two, Tones last)"
    return 1
  fi
  if ! start_player; then
    fail_journey $name "no main window after the restart"
    return 1
  fi
  ui_host_tab_row
  # The last tab is Tones: past the first one, clicked at the row's far
  # half until its rows show.
  for x in $(seq $((tabs_x + 200)) -10 $((tabs_x + 60))); do
    xdotool mousemove "$x" "$tabs_y" click 1
    until_true 2 ui_host_rows_hold "Tab tone" && break
  done
  local again
  again=$(rows_text)
  if [[ "$again" != *"Tab tone"* ]] || [ "$(ui_host_stored_playlists | paste -sd '|')" != "$stored" ]; then
    fail_journey $name "after the restart the store holds '$(ui_host_stored_playlists | paste -sd '|')' and the Tones tab shows '$again'"
    return 1
  fi
  pass_journey "$name three tabs; click, rename, drag and middle click reach the store ('$stored') and survive a restart"
}

# The header's context menu lists the play-statistics columns; Play count
# shown first (a row's accessible name is its first cell); the two tracks
# the start played through read 1, the first played again 2; header clicks
# sort by the column both ways; the set comes back after a restart.
journey_playlist_columns() {
  local name=playlist_columns
  # Tagged apart as real files are: the statistics key tracks by their tags.
  ui_host_tagged_tone "$music/cols-a.flac" 440 "Column tone A" 1
  ui_host_tagged_tone "$music/cols-b.flac" 660 "Column tone B" 2
  exit_player
  if ! start_player "$music/cols-b.flac" "$music/cols-a.flac"; then
    fail_journey $name "no main window"
    return 1
  fi
  local hx hy hw hh
  # The header lies along the top of the playlist view, the first list.
  if ! read -r hx hy hw hh < <(ui_host_extents list 0) || [ "$hh" -le 0 ]; then
    fail_journey $name "no playlist view"
    return 1
  fi
  hh=18
  # The header's menu, by keys: its rows are the module's columns (Title,
  # Artist, Album, Date, Genre, Track, Length) and then the statistics'
  # (Play count, First played, Last played, Date Added, Rating).
  ui_host_header_menu() { # ROW (0 first)
    focus_main
    local before keys=() k
    before=$(player_popups)
    xdotool mousemove $((hx + 10)) $((hy + 8)) click 3
    wait_for 10 "the header's menu" popup_opened "$before" || return 1
    for ((k = 0; k <= $1; k++)); do keys+=(Down); done
    keys_in_popup "${keys[@]}" Return
  }
  local row
  for row in 7 8 9 10 11; do ui_host_header_menu $row; done
  # The reader finds the header in the window titled "tamberlyne": once
  # the start's two files have played through.
  wait_for 30 "the two files to play through (the title back to tamberlyne)" \
    eval '[[ "$(xdotool getwindowname "$main_id" 2> /dev/null)" == tamberlyne* ]]'
  local listed
  listed=$(ui_host_header_names | paste -sd '|')
  shot columns-all-statistics
  # Play count first: a row's accessible name is its first cell.
  for row in 0 6 8 9 10 11 0; do ui_host_header_menu $row; done
  local header
  header=$(ui_host_header_names | paste -sd '|')
  shot columns-play-count
  local col
  for col in "Play count" "First played" "Last played" "Date Added" "Rating"; do
    if [[ "|$listed|" != *"|$col|"* ]]; then
      fail_journey $name "the header menu's statistics rows showed '$listed' (no '$col')"
      return 1
    fi
  done
  if [ "$header" != "Play count|Title" ]; then
    fail_journey $name "the header shows '$header' (wanted Play count|Title)"
    return 1
  fi
  # The first row played through once, and only it: Stop as the second
  # begins.
  # The two files given on the command line have played through once by
  # now (the menus took longer than their four seconds).
  local once
  wait_for 10 "both rows' play counts to read 1" ui_host_rows_are "1|1"
  once=$(ui_host_all_rows)
  if [ "$once" != "1|1" ]; then
    fail_journey $name "after both tracks played through once the rows read '$once' (wanted 1|1)"
    return 1
  fi
  # The last row once more, and only it: playback ends with the playlist,
  # so nothing after it can count however slow the desktop is. The rows
  # are named by their first cell, now both "1": a click on the first and
  # End reach the last.
  row_click 1 1
  xdotool key End Return
  wait_for 10 "the play counts to read 1|2" ui_host_rows_are "1|2"
  local counts
  counts=$(ui_host_all_rows)
  if [ "$counts" != "1|2" ]; then
    fail_journey $name "after the last track played a second time the rows read '$counts' (wanted 1|2)"
    return 1
  fi
  # The rows already read 1|2, as the first click's sort leaves them: what
  # it did shows in the second's, which must turn them round (a first sort
  # the wrong way round ends the second with 1|2 again).
  local up down
  xdotool mousemove $((hx + 30)) $((hy + hh / 2)) click 1
  up=$(ui_host_all_rows)
  xdotool mousemove $((hx + 30)) $((hy + hh / 2)) click 1
  wait_for 10 "the second click's sort, 2|1" ui_host_rows_are "2|1"
  down=$(ui_host_all_rows)
  if [ "$up" != "1|2" ] || [ "$down" != "2|1" ]; then
    fail_journey $name "header clicks sorted the rows to '$up' then '$down' (wanted 1|2 then 2|1)"
    return 1
  fi
  exit_player
  if ! start_player; then
    fail_journey $name "no main window after the restart"
    return 1
  fi
  wait_for 10 "the restored header and rows" eval '[ "$(ui_host_header_names | paste -sd "|")" = "Play count|Title" ] && ui_host_rows_are "2|1"'
  local header_again
  header_again=$(ui_host_header_names | paste -sd '|')
  if [ "$header_again" != "Play count|Title" ] || [ "$(ui_host_all_rows)" != "2|1" ]; then
    fail_journey $name "after the restart the header shows '$header_again', rows '$(ui_host_all_rows)'"
    return 1
  fi
  pass_journey "$name the menu lists the five statistics columns; Play count reads 1 after a play and 2 after another, sorts both ways and comes back after a restart"
}

# Whether the rows' names hold each text given.
ui_host_rows_hold() {
  local rows t
  rows=$(rows_text)
  for t in "$@"; do [[ "$rows" == *"$t"* ]] || return 1; done
}
ui_host_rows_are() { [ "$(ui_host_all_rows)" = "$1" ]; }

# A two-second tone with a title, an artist, an album and a track number.
ui_host_tagged_tone() { # FILE HERTZ TITLE TRACK
  sox -n -r 44100 -c 2 -b 16 --comment "TITLE=$3" --add-comment "ARTIST=Journey" \
    --add-comment "ALBUM=Columns" --add-comment "TRACKNUMBER=$4" "$1" synth 2 sine "$2" vol 0.5
}
ui_host_two_rows() { [ "$("${reader[@]}" rows "$player_pid" 2> /dev/null | wc -l)" -ge 2 ]; }
# The page tabs of the player's windows (the playlists' and the panels').
ui_host_tab_count() { ui_host_atspi names "page tab" 2> /dev/null | grep -c .; }
ui_host_tab_count_is() { [ "$(ui_host_tab_count)" -eq "$1" ]; }
# Whether the tab named NAME lies right of X.
ui_host_tab_right_of() { # NAME X
  local x
  read -r x _ < <(ui_host_atspi named "page tab" "$1" 2> /dev/null) && [ "$x" -gt "$2" ]
}

# View > Panels by keys: Utility's ROW-th element (0 first: Internet
# radio, Internet radio list, Internet radio search) shown or hidden. View
# holds Always on top, Visualizations, Panels and the video plug-in's popup;
# Panels lists Playback Visualization (the video plug-in's Video) before
# Utility.
ui_host_panels_menu() { # ROW
  focus_main
  local windows k
  windows=$(ui_host_windows)
  xdotool key alt+v
  ui_host_await_windows 1
  xdotool key Down Down Down Right
  ui_host_await_windows 2
  xdotool key Down Right
  ui_host_await_windows 3
  for ((k = 0; k < $1; k++)); do xdotool key Down; done
  xdotool key Return
  ui_host_await_windows 0
}
# The player's visible windows, one id a line, sorted.
ui_host_windows() { xdotool search --onlyvisible --pid "$player_pid" 2> /dev/null | sort; }
# Waits until COUNT of the player's visible windows are not among
# "$windows" (its windows before a menu or a list was opened): the menus
# or the list open, or all closed again for 0.
ui_host_await_windows() { # COUNT
  local what="$1 new windows of the player's (menus or a list)"
  [ "$1" != 0 ] || what="the player's menus or list to close"
  wait_for 60 "$what" ui_host_new_windows_are "$1"
}
ui_host_new_windows_are() { # COUNT
  [ "$(comm -13 <(echo "$windows") <(ui_host_windows) | grep -c .)" -eq "$1" ]
}
# Waits until the panel area shows the tab named TAB.
ui_host_await_tab() { # TAB
  wait_for 60 "the panel area's tab \"$1\"" ui_host_has_tab "$1"
}
ui_host_has_tab() { [ -n "$(ui_host_atspi named "page tab" "$1")" ]; }
# "x y width height" of the panel area, read as the accessible it is.
ui_host_panel_area() { ui_host_atspi named filler Panels; }
# Drags the splitter just left of the panel area PIXELS to the left, in
# steps of 10 as a hand does.
ui_host_drag_splitter() { # PIXELS
  local ax ay aw ah x
  read -r ax ay aw ah < <(ui_host_panel_area)
  xdotool mousemove $((ax - 3)) $((ay + ah / 2)) mousedown 1
  # The pauses are a hand's pace, not waits for the program.
  for x in $(seq $((ax - 13)) -10 $((ax - 3 - $1))); do
    xdotool mousemove "$x" $((ay + ah / 2))
    sleep 0.05
  done
  xdotool mouseup 1
  ui_host_await_area_moved "$ax $ay $aw $ah"
}
# Waits until the panel area no longer lies at FROM ("x y width height")
# and two reads in a row find it at the same place.
ui_host_await_area_moved() { # FROM
  local last=$1
  ui_host_area_settled() {
    local at
    at=$(ui_host_panel_area)
    [ "$at" != "$1" ] && [ "$at" = "$last" ] && return 0
    last=$at
    return 1
  }
  wait_for 60 "the panel area to move from '$1' and stay" ui_host_area_settled "$1"
}

# View > Panels shows the Internet radio panel beside the playlist as the
# area's tab, with the panel's own controls read by pyatspi; a drag on the
# splitter widens the area; after a restart the panel is there again at the
# same place; choosing it again hides it and the playlist takes the width.
journey_panels() {
  local name=panels
  exit_player
  ui_host_forget_panels
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  local lx ly lw lh
  read -r lx ly lw lh < <(ui_host_extents list 0)
  ui_host_panels_menu 0
  local tab ax ay aw ah
  ui_host_await_tab "Internet radio"
  tab=$(ui_host_atspi named "page tab" "Internet radio")
  read -r ax ay aw ah < <(ui_host_panel_area)
  shot panels-shown
  if [ -z "$tab" ] || [ -z "$ax" ] || [ "${aw:-0}" -le 0 ]; then
    ui_host_atspi tree > "$work/player-panels-tree.out"
    fail_journey $name "after View > Panels > Utility > Internet radio: tab '$tab', area '$ax $ay $aw $ah'"
    return 1
  fi
  local lw_beside
  read -r _ _ lw_beside _ < <(ui_host_extents list 0)
  # The splitter lies just left of the area: dragged 100 pixels left.
  ui_host_drag_splitter 100
  local bx by bw bh
  read -r bx by bw bh < <(ui_host_panel_area)
  shot panels-wider
  if [ "$bw" -ne $((aw + 100)) ] || [ "$bx" -ne $((ax - 100)) ]; then
    fail_journey $name "the splitter dragged 100 pixels left moved the area from $ax (width $aw) to $bx (width $bw)"
    return 1
  fi
  local panel_roles
  panel_roles=$(ui_host_atspi tree | grep -A40 "filler: Panels" | sed -n 2,12p | paste -sd '|')
  exit_player
  if ! start_player; then
    fail_journey $name "no main window after the restart"
    return 1
  fi
  ui_host_await_tab "Internet radio"
  local cx cy cw ch again
  read -r cx cy cw ch < <(ui_host_panel_area)
  again=$(ui_host_atspi named "page tab" "Internet radio")
  shot panels-after-restart
  if [ -z "$again" ] || [ "$cx" != "$bx" ] || [ "$cw" != "$bw" ]; then
    fail_journey $name "after the restart the tab reads '$again' and the area lies at $cx (width $cw), not $bx (width $bw)"
    return 1
  fi
  ui_host_panels_menu 0
  local lw_after
  wait_for 60 "the Internet radio tab to go" eval '! ui_host_has_tab "Internet radio"'
  read -r _ _ lw_after _ < <(ui_host_extents list 0)
  shot panels-hidden
  if [ "$lw_after" != "$lw" ] || [ "$lw_beside" -ge "$lw" ]; then
    fail_journey $name "the playlist was $lw wide alone, $lw_beside beside the panel and $lw_after after hiding it"
    return 1
  fi
  pass_journey "$name View > Panels shows Internet radio beside the playlist ($panel_roles), the splitter drag and the panel survive a restart, and choosing it again hides it"
}

# The radio directory's stand-in on a loopback address of its own (port 80,
# so that the directory's host setting names it alone): its server check,
# its genres, the stations of one genre and a station's stream, a tone of
# 660 Hz. Every path asked for is written to "$work/radio-stub.log".
ui_host_radio_stub() { # ADDRESS STREAM-FILE
  python3 - "$1" "$2" "$work/radio-stub.log" > "$work/radio-stub.out" 2>&1 << 'EOF' &
import http.server, json, sys
address, stream, log = sys.argv[1], sys.argv[2], sys.argv[3]
tags = [{"name": "ambient", "stationcount": 1}, {"name": "jazz", "stationcount": 2},
        {"name": "polka", "stationcount": 1}]
jazz = [{"name": "Loopback Jazz", "url": "http://%s/live.wav" % address, "stationuuid": "lj1",
         "codec": "WAV", "bitrate": 1411, "clickcount": 900},
        {"name": "Quiet Jazz", "url": "http://%s/quiet.wav" % address, "stationuuid": "qj1",
         "codec": "WAV", "bitrate": 1411, "clickcount": 3}]
class Stub(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        path = self.path.split("?")[0]
        if path == "/json/config":
            self.answer(json.dumps({"server_name": "stub"}).encode(), "application/json")
        elif path == "/json/tags":
            self.answer(json.dumps(tags).encode(), "application/json")
        elif path == "/json/stations/bytagexact/jazz":
            self.answer(json.dumps(jazz).encode(), "application/json")
        elif path.startswith("/json/url/"):
            self.answer(json.dumps({"ok": True}).encode(), "application/json")
        elif path == "/live.wav":
            self.answer(open(stream, "rb").read(), "audio/wav")
        else:
            self.send_error(404)
    do_HEAD = do_GET
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer((address, 80), Stub).serve_forever()
EOF
  radio_stub_pid=$!
  until_true 5 bash -c "exec 3<>/dev/tcp/$1/80" 2> /dev/null
}
# The panel area as a first start has it, whatever journeys before left:
# the player's stored layout and panels' settings dropped (it is not
# running).
ui_host_forget_panels() {
  local db="$profile/config.sqlite" table
  [ -f "$db" ] || return 0
  for table in $(sqlite3 -cmd '.timeout 5000' "$db" "SELECT name FROM sqlite_master WHERE type = 'table'"); do
    sqlite3 -cmd '.timeout 5000' "$db" "DELETE FROM $table WHERE name LIKE 'ui_std.panels.%'" 2> /dev/null
  done
}
ui_host_config_set() { # TABLE NAME VALUE (an SQL literal)
  sqlite3 -cmd '.timeout 5000' "$profile/config.sqlite" \
    "INSERT OR REPLACE INTO $1 (name, value) VALUES ('$2', $3)"
}

# The Internet radio panel on a directory served on loopback: after a
# restart it is there again where the splitter left it, its Search box
# holds the directory's genres, the remembered genre's stations are listed,
# and a station double-clicked plays its stream (the recording holds the
# stream's 660 Hz tone).
journey_radio() {
  local name=radio address=127.0.83.1
  : > "$work/radio-stub.log"
  sox -n -r 44100 -c 2 -b 16 "$work/radio-live.wav" synth 20 sine 660 vol 0.5
  ui_host_radio_stub $address "$work/radio-live.wav"
  exit_player
  ui_host_forget_panels
  if ! start_player; then
    fail_journey $name "no main window"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  exit_player
  # The directory's host, a server-name suffix no reverse name of the
  # loopback address ends with, and the Tag list with "jazz" remembered.
  ui_host_config_set configStrings radio.serverListHost "'$address'"
  ui_host_config_set configStrings radio.serviceDomainSuffix "'.directory.test'"
  ui_host_config_set configInts radio.browse.type 2
  ui_host_config_set configStrings radio.browse.tag "'jazz'"
  if ! start_player; then
    fail_journey $name "no main window after the directory was set"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  ui_host_panels_menu 0
  ui_host_await_tab "Internet radio"
  # The splitter dragged 100 pixels left; after a restart the panel is
  # there again, where the splitter left it.
  ui_host_drag_splitter 100
  local before after again
  before=$(ui_host_panel_area)
  exit_player
  if ! start_player; then
    fail_journey $name "no main window after the restart"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  ui_host_await_tab "Internet radio"
  after=$(ui_host_panel_area)
  again=$(ui_host_atspi named "page tab" "Internet radio")
  shot radio-after-restart
  if [ -z "$again" ] || [ -z "$before" ] || [ "$after" != "$before" ]; then
    fail_journey $name "after the restart the tab reads '$again' and the area lies at '$after', not '$before'"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  # The panel opens on its known stations; the directory is its Search page.
  # Its pages reach the reader a moment after the panel shows.
  local tab tx ty tw th station genres
  ui_host_search_tab() { tab=$(ui_host_atspi named "page tab" "Search"); [ -n "$tab" ]; }
  wait_for 60 "the radio panel's Search tab" ui_host_search_tab
  read -r tx ty tw th <<< "$tab"
  [ -n "$tab" ] && xdotool mousemove $((tx + tw / 2)) $((ty + th / 2)) click 1
  wait_for 60 "the directory's jazz stations to be asked for" grep -q '^/json/stations/bytagexact/jazz' "$work/radio-stub.log"
  wait_for 60 "Loopback Jazz in the station list" eval '[ -n "$(ui_host_atspi named "list item" "Loopback Jazz")" ]'
  shot radio-browse
  # The genres are the choices of the Search box, read with its list open;
  # the box lies right of the panel's first width, which a wider window and
  # the splitter dragged 500 pixels left make room for.
  local narrow
  narrow=$(ui_host_panel_area)
  xdotool windowsize --sync "$(main_window)" 1800 900
  ui_host_await_area_moved "$narrow"
  ui_host_drag_splitter 500
  local box bx by bw bh
  box=$(ui_host_atspi named "combo box" "Search:")
  read -r bx by bw bh <<< "$box"
  # The box's choices are not among its accessibles: each is picked as a
  # user picks it, with its list open, and the genre the stub is asked for
  # tells which was picked. From the remembered jazz: up to the first,
  # down twice to the last (whose stations the stub does not have), up once
  # to jazz again, whose stations come back from the directory's cache.
  # The list is open while a window of the player's shows that did not
  # before the click, and closed once it is gone again.
  ui_host_pick_genre() { # KEY...
    local windows
    windows=$(ui_host_windows)
    xdotool mousemove $((bx + bw - 8)) $((by + bh / 2)) click 1
    ui_host_await_windows 1
    xdotool key "$@" Return
    ui_host_await_windows 0
  }
  # The number of Loopback Jazz rows the station list shows.
  ui_host_jazz_rows() { ui_host_atspi tree | grep -c "list item: Loopback Jazz"; }
  ui_host_pick_genre Up
  wait_for 60 "the directory's ambient stations to be asked for" grep -q '^/json/stations/bytagexact/ambient' "$work/radio-stub.log"
  shot radio-genre-first
  ui_host_pick_genre Down Down
  wait_for 60 "the directory's polka stations to be asked for" grep -q '^/json/stations/bytagexact/polka' "$work/radio-stub.log"
  local at_last
  wait_for 60 "the station list to leave out Loopback Jazz" eval '[ "$(ui_host_jazz_rows)" -eq 0 ]'
  at_last=$(ui_host_jazz_rows)
  shot radio-genre-last
  ui_host_pick_genre Up
  wait_for 60 "Loopback Jazz in the station list" eval '[ -n "$(ui_host_atspi named "list item" "Loopback Jazz")" ]'
  genres=$(sed -n 's|^/json/stations/bytagexact/||p' "$work/radio-stub.log" | paste -sd '|')
  station=$(ui_host_atspi named "list item" "Loopback Jazz")
  ui_host_atspi tree > "$work/player-radio-tree.out"
  if [ -z "$station" ] || [ "$at_last" -ne 0 ] || [ "$genres" != "jazz|ambient|polka" ]; then
    fail_journey $name "picking the first, the last and the middle genre asked for '$genres' (wanted jazz|ambient|polka), the last listed Loopback Jazz $at_last times and the middle shows it at '$station'; the stub was asked $(paste -sd ' ' "$work/radio-stub.log")"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  local x y w h
  read -r x y w h <<< "$station"
  parecord --device=tone.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le \
    --latency-msec=20 "$work/radio.wav" &
  local recorder=$!
  xdotool mousemove $((x + 20)) $((y + h / 2)) click --repeat 2 --delay 80 1
  wait_for 30 "the player to ask for the station's stream" grep -q '^/live.wav' "$work/radio-stub.log"
  # The stream is listened to for a while: the sleep is the listening.
  sleep 4
  kill -INT "$recorder"
  wait "$recorder" 2> /dev/null
  shot radio-playing
  local runs
  runs=$("${reader[@]}" tones "$work/radio.wav" | awk '$2 - $1 >= 0.3 && ($3 / 660 - 1) ^ 2 < 0.0009' | wc -l)
  if [ "$runs" -lt 1 ] || ! grep -q '^/live.wav' "$work/radio-stub.log"; then
    fail_journey $name "after a double click on Loopback Jazz the recording holds $runs runs of 660 Hz (width $w); the stub was asked $(paste -sd ' ' "$work/radio-stub.log")"
    kill "$radio_stub_pid" 2> /dev/null
    return 1
  fi
  kill "$radio_stub_pid" 2> /dev/null
  pass_journey "$name the Internet radio panel lists the loopback directory's genres ($genres), its jazz stations, Loopback Jazz double-clicked plays its 660 Hz stream, and after a restart the panel was there again at '$after'"
}

# The search window's rows, sorted, joined with "|".
ui_host_search_rows() { ui_host_atspi frame_rows "Library Search" 2> /dev/null | sort | paste -sd '|'; }
# Activates the search window once it is there.
ui_host_focus_search() {
  local id
  for _ in $(seq 50); do
    id=$(xdotool search --all --onlyvisible --pid "$player_pid" --name '^Library Search$' 2> /dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || return 1
  xdotool windowactivate --sync "$id" 2> /dev/null || xdotool windowfocus --sync "$id"
  wait_for 10 "the search window to have the focus" window_active "$id"
}
ui_host_search_gone() { [ -z "$(xdotool search --all --onlyvisible --pid "$player_pid" --name '^Library Search$' 2> /dev/null)" ]; }
ui_host_table_rows_are() { [ "$(ui_host_atspi table_rows tamberlyne 2> /dev/null)" = "$1" ]; }
ui_host_search_holds() { [ "$(ui_host_atspi table_rows "Library Search" 2> /dev/null)" -ge "$1" ] 2> /dev/null; }
# The six tagged files of the Music folder the library searches, made
# where missing; four by "Test artist", two by "Other artist".
ui_host_search_files() {
  local i artist
  mkdir -p "$HOME/Music"
  for i in 1 2 3 4 5 6; do
    [ -e "$HOME/Music/search-$i.flac" ] && continue
    artist="Test artist"
    [ "$i" -gt 4 ] && artist="Other artist"
    sox -n -r 44100 -c 2 -b 16 --comment "TITLE=Search tone $i" --add-comment "ARTIST=$artist" \
      --add-comment "ALBUM=Searches" --add-comment "TRACKNUMBER=$i" "$HOME/Music/search-$i.flac" \
      synth 1 sine $((300 + 50 * i)) vol 0.5
  done
}
# ui_host_search_for QUERY WANTED: types the query into the focused search
# window and asks again each second until its rows are WANTED ("|"
# between, sorted): the library reads the folder in the background after
# the start.
ui_host_search_for() {
  local i
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Return
  for i in $(seq 30); do
    ui_host_search_rows_are "$2" && return 0
    sleep 1
    xdotool key Return
  done
  echo "WAIT the search '$1' to list '$2': not within 30 s" | tee -a "$results" >&2
  return 1
}
# Selects the search list's rows FIRST to LAST (0 first): a click on the
# first, a Shift+click on the last.
ui_host_search_select() { # FIRST LAST
  local x y
  read -r x y < <(ui_host_atspi table_cell "Library Search" "$1") || return 1
  xdotool mousemove "$x" "$y" click 1
  read -r x y < <(ui_host_atspi table_cell "Library Search" "$2") || return 1
  xdotool keydown shift mousemove "$x" "$y" click 1 keyup shift
}
ui_host_search_rows_are() { [ "$(ui_host_search_rows)" = "$1" ]; }

# Library > Search with "artist HAS test" lists exactly the four of six
# tagged files of the Music folder whose artist holds "test"; Library >
# Playback Statistics > Show recently added lists all six; two rows
# selected and Enter make the "Library Search" playlist of those two,
# active. pyatspi reads the window's query box and list.
journey_library_search() {
  local name=library_search i
  exit_player
  ui_host_search_files
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  menu l 1 # Search, below the Playback Statistics popup
  ui_host_focus_search || {
    fail_journey $name "Library > Search showed no window"
    return 1
  }
  local wanted="Search tone 1|Search tone 2|Search tone 3|Search tone 4" got
  ui_host_search_for "artist HAS test" "$wanted"
  got=$(ui_host_search_rows)
  shot search-artist
  if [ "$got" != "$wanted" ]; then
    ui_host_atspi tree > "$work/player-search-tree.out"
    fail_journey $name "'artist HAS test' lists '$got' (wanted '$wanted')"
    return 1
  fi
  local roles
  roles=$(ui_host_atspi tree | grep -A8 "frame: Library Search" | sed -n 2,9p | sed 's/^ *//' | paste -sd '|')
  # The first two rows selected, Enter.
  ui_host_search_select 0 1
  xdotool key Return
  wait_for 10 "the playlist of the two rows sent" ui_host_table_rows_are 2
  # The accessible rows of a refilled list may keep old names and miss
  # some (the bridge tells one change for many rows): the playlist's rows
  # are counted through its table, which answers live.
  local rows tabs
  rows=$(ui_host_atspi table_rows tamberlyne)
  tabs=$(ui_host_atspi tree | grep -c "page tab: Library Search")
  shot search-sent
  if [ "$tabs" -ne 1 ] || [ "$rows" != 2 ]; then
    fail_journey $name "after two rows and Enter the playlist tabs named Library Search are $tabs and the playlist holds $rows rows"
    return 1
  fi
  xdotool key Escape
  wait_for 10 "the search window to close on Escape" ui_host_search_gone
  # Library > Playback Statistics > Show recently added; every row sent to
  # the playlist shows them all.
  focus_main
  local popups
  popups=$(player_popups)
  xdotool key alt+l
  wait_for 10 "the Library menu" popup_opened "$popups"
  popups=$(player_popups)
  xdotool key Down Right
  wait_for 10 "the Playback Statistics popup" popup_opened "$popups"
  keys_in_popup Down Return
  ui_host_focus_search
  wait_for 10 "the six recently added rows in the search window" ui_host_search_holds 6
  xdotool key Tab ctrl+a Return
  wait_for 10 "the six rows sent to the playlist" ui_host_table_rows_are 6
  local added
  added=$(ui_host_atspi table_rows tamberlyne)
  shot search-recently-added
  if [ "$added" != 6 ]; then
    fail_journey $name "Show recently added, every row sent to the playlist, gives $added rows (wanted the six)"
    return 1
  fi
  pass_journey "$name 'artist HAS test' lists the four matching of six, Enter sends two rows to an active playlist, Show recently added lists all six; the window reads $roles"
}

# Preferences > Media Library > Library selection playlist > Enabled, by
# its access key (the page's controls are not in the accessible tree).
ui_host_selection_playlist_box() {
  focus_main
  xdotool key ctrl+p
  local xy
  xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" "Media Library") || return 1
  xdotool mousemove $xy click 1
  wait_for 10 "the Media Library page" page_chosen "Media Library"
  xdotool key alt+l
  shot selection-playlist-page
  xy=$("${reader[@]}" find "$player_pid" Preferences "push button" OK) && xdotool mousemove $xy click 1
  wait_for 10 "the Preferences window to close on OK" frame_gone Preferences
}
ui_host_has_playlist_tab() { [[ "|$(ui_host_playlist_tabs)|" == *"|$1|"* ]]; }
ui_host_playlist_tabs() { ui_host_atspi tree | grep "page tab: " | sed 's/^ *page tab: //' | paste -sd '|'; }

# With the library selection playlist on (Preferences > Media Library),
# two rows selected in the library search make a "Library Selection"
# playlist of those two, active; switching the feature off removes it.
journey_library_selection() {
  local name=library_selection
  exit_player
  ui_host_search_files
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  ui_host_selection_playlist_box || {
    fail_journey $name "no Media Library page"
    return 1
  }
  menu l 1 # Search
  ui_host_focus_search || {
    fail_journey $name "Library > Search showed no window"
    return 1
  }
  ui_host_search_for "artist HAS other" "Search tone 5|Search tone 6"
  ui_host_search_select 0 1
  wait_for 10 "a Library Selection playlist" ui_host_has_playlist_tab "Library Selection"
  wait_for 10 "the selection's two rows in the playlist" ui_host_table_rows_are 2
  local tabs rows active
  tabs=$(ui_host_playlist_tabs)
  rows=$(ui_host_atspi table_rows tamberlyne)
  shot selection-playlist-made
  if [[ "|$tabs|" != *"|Library Selection|"* ]] || [ "$rows" != 2 ]; then
    fail_journey $name "two rows selected with the feature on: tabs '$tabs', the active playlist's rows $rows"
    return 1
  fi
  xdotool key Escape
  wait_for 10 "the search window to close on Escape" ui_host_search_gone
  ui_host_selection_playlist_box
  wait_for 10 "the Library Selection playlist to go" eval '! ui_host_has_playlist_tab "Library Selection"'
  local after
  after=$(ui_host_playlist_tabs)
  shot selection-playlist-off
  if [[ "|$after|" == *"|Library Selection|"* ]]; then
    fail_journey $name "after the feature went off the tabs read '$after'"
    return 1
  fi
  pass_journey "$name on, two rows selected in the search make the active Library Selection playlist of two (tabs '$tabs'); off removes it (tabs '$after')"
}

# What each part of a tree (the "tree" reader's lines) holds: for the first
# accessible whose line is "ROLE: NAME", the lines of each child's subtree,
# "|" between them, one child a line.
ui_host_tree_parts() { # FILE "ROLE: NAME"
  /usr/bin/python3 - "$1" "$2" << 'EOF'
import sys
lines = [l.rstrip("\n") for l in open(sys.argv[1])]
depth = lambda l: (len(l) - len(l.lstrip(" "))) // 2
for i, l in enumerate(lines):
    if l.strip() != sys.argv[2].strip():
        continue
    d = depth(l)
    parts, k = [], i + 1
    while k < len(lines) and depth(lines[k]) > d:
        if depth(lines[k]) == d + 1:
            parts.append([])
        parts[-1].append(lines[k].strip())
        k += 1
    for part in parts:
        print("|".join(part))
    break
EOF
}

# Every shown panel and the search window read with pyatspi: the three
# radio elements shown from View > Panels (each chosen with the keyboard
# in the panel shown before, which the menu bar's access keys reach), each
# panel's controls by role and name, the search window's query box, its
# result list by the window's caption and its columns, and the playlist
# view by the playlist it shows.
journey_accessible() {
  local name=accessible
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  # The playlist view is named by the playlist it shows, as the selected
  # tab reads; a new playlist made active renames it, and removing that one
  # names it after the playlist shown next.
  local playlist before_new made
  playlist=$(ui_host_atspi playlist)
  if [ -z "${playlist%%|*}" ] || [ "${playlist%%|*}" != "${playlist#*|}" ]; then
    fail_journey $name "the selected playlist tab and the playlist view read '$playlist'"
    return 1
  fi
  before_new=$playlist
  menu f 4 # New playlist
  wait_for 10 "the new playlist's tab to be selected" eval '[ "$(ui_host_atspi playlist)" != "$before_new" ]'
  playlist=$(ui_host_atspi playlist)
  made=${playlist%%|*}
  if [ -z "$made" ] || [ "$playlist" = "$before_new" ] || [ "$made" != "${playlist#*|}" ]; then
    fail_journey $name "after File > New playlist the selected tab and the playlist view read '$playlist' (before '$before_new')"
    return 1
  fi
  local mx my mw mh
  if ! read -r mx my mw mh < <(ui_host_atspi named "page tab" "$made"); then
    fail_journey $name "no tab '$made' after File > New playlist"
    return 1
  fi
  xdotool mousemove $((mx + mw / 2)) $((my + mh / 2)) click 2
  wait_for 10 "the middle-clicked tab '$made' to go" eval '! ui_host_has_tab "$made"'
  playlist=$(ui_host_atspi playlist)
  if [ -z "${playlist%%|*}" ] || [ "${playlist%%|*}" = "$made" ] || [ "${playlist%%|*}" != "${playlist#*|}" ]; then
    fail_journey $name "after a middle click removed '$made' the selected tab and the playlist view read '$playlist'"
    return 1
  fi
  # Each element not shown yet is chosen (an earlier journey may have left
  # one shown).
  local elements=("Internet radio" "Internet radio list" "Internet radio search") k
  local shown
  shown=$(ui_host_atspi tree | sed -n 's/^ *page tab: //p')
  for k in 0 1 2; do
    grep -qxF "${elements[$k]}" <<< "$shown" || ui_host_panels_menu $k
  done
  for k in 0 1 2; do ui_host_await_tab "${elements[$k]}"; done
  shot accessible-panels
  local tree="$work/player-accessible-tree.out"
  ui_host_atspi tree > "$tree"
  local parts tabs panels
  parts=$(ui_host_tree_parts "$tree" "filler: Panels")
  tabs=$(sed -n 1p <<< "$parts")
  if [ "$(tr '|' '\n' <<< "$tabs" | sort | paste -sd '|')" != "page tab list:|page tab: Internet radio|page tab: Internet radio list|page tab: Internet radio search" ]; then
    fail_journey $name "the panel area's tabs read '$tabs' after View > Panels chose the three radio elements"
    return 1
  fi
  # What a user reads in each element's panel; the panels follow the tabs.
  declare -A wanted=(
    ["Internet radio"]="page tab: Known stations|page tab: Search|list: Known stations (double-click to play):|check box: Add every played radio stream to the list|text: Stream URL to play:"
    ["Internet radio list"]="label: Known stations (double-click to play):|list: Known stations (double-click to play):|column header: Name|column header: URL|check box: Add every played radio stream to the list|label: Stream URL to play:|text: Stream URL to play:"
    ["Internet radio search"]="label: Search by:|combo box: Search by:|label: Search:|combo box: Search:|column header: Name|column header: Popularity|link: Stations from the <a>radio station directory</a>"
  )
  local order line
  IFS='|' read -ra order <<< "${tabs#page tab list:|}"
  for k in 0 1 2; do
    local element=${order[$k]#page tab: } panel want missing=""
    panel="|$(sed -n "$((k + 2))p" <<< "$parts")|"
    IFS='|' read -ra want <<< "${wanted[$element]}"
    for line in "${want[@]}"; do
      [[ "$panel" == *"|$line|"* ]] || missing+="'$line' "
    done
    if [ -n "$missing" ]; then
      fail_journey $name "the panel of $element lacks $missing; it reads $panel"
      return 1
    fi
  done
  panels=$(sed -n '2,4p' <<< "$parts" | cut -d'|' -f1-4 | paste -sd ';')
  menu l 1 # Search
  ui_host_focus_search || {
    fail_journey $name "Library > Search showed no window"
    return 1
  }
  wait_for 10 "the search window's list" ui_host_search_holds 0
  shot accessible-search
  local search_tree="$work/player-accessible-search-tree.out" search
  ui_host_atspi tree > "$search_tree"
  # The rows are the library's tracks an earlier journey may have added.
  search=$(ui_host_tree_parts "$search_tree" "frame: Library Search" | tr '|' '\n' | grep -v '^list item: ' | paste -sd '|')
  xdotool key Escape
  if [ "$search" != "label: Query:|text: Query:|list: Library Search|list:|column header: Title|column header: Artist|column header: Album" ]; then
    fail_journey $name "the search window reads '$search'"
    return 1
  fi
  pass_journey "$name the playlist view reads as its selected tab ('${before_new%%|*}', '$made' when made, '${playlist%%|*}' after its removal), the three radio panels read by role and name ($panels), the search window reads $search"
}

# The element host ships with the standard user-interface module: a program
# folder without that module is a damaged installation, which a start on
# the desktop reports (the crash log's line, the message, the error exit)
# and whose lock it leaves for the next start to offer safe mode; the
# program as installed starts and reports nothing of the kind.
journey_element_host() {
  local name=element_host
  exit_player
  local box="$work/damaged"
  rm -rf "$box"
  mkdir -p "$box/config"
  cp -a "$(dirname "$program")" "$box/prog"
  rm "$box/prog/components/tam_ui_std.so"
  local code
  XDG_CONFIG_HOME="$box/config" timeout 60 "$box/prog/tamberlyne" > "$box/out.txt" 2>&1
  code=$?
  local log="$box/config/tamberlyne-v2/crash reports/crash.log"
  local message="tamberlyne has encountered an error: Internal error - one or more of the installed components have been damaged. Please reinstall tamberlyne to fix this problem."
  cp "$box/out.txt" "$work/player-element-host-damaged.out"
  if [ "$code" -ne 255 ] || ! grep -qxF "$message" "$box/out.txt" ||
    ! grep -qxF "Critical service missing: ui_element_common_methods" "$log" ||
    ! grep -qF "Initialization failed : Internal error - one or more of the installed components" "$log" ||
    [ ! -e "$box/config/tamberlyne-v2/running" ]; then
    fail_journey $name "without the module the start ended with $code and said '$(tail -n 1 "$box/out.txt")'; its log: $(tail -n 6 "$log" 2> /dev/null | paste -sd '|')"
    return 1
  fi
  rm -rf "$box"
  if ! start_player; then
    fail_journey $name "the installed program shows no main window"
    return 1
  fi
  wait_for 10 "the start's line in the log" grep -q "Startup time" "$profile/crash reports/crash.log"
  exit_player
  if ! grep -q "Startup time" "$profile/crash reports/crash.log" ||
    grep -q "Critical service missing\|Initialization failed" "$profile/crash reports/crash.log"; then
    fail_journey $name "the installed program's log reads $(grep "Critical service missing\|Initialization failed" "$profile/crash reports/crash.log" | paste -sd '|')"
    return 1
  fi
  pass_journey "$name without the standard module a start ends with 255, '$message' and the log's 'Critical service missing: ui_element_common_methods', keeping the lock; the installed program starts and logs nothing of it"
}

# ---- "Search on Site" rows dragged onto the playlist ----

# The video plug-in's site on loopback: one python3 TLS server plays the
# Data API host and the suggestion host (a certificate of a test CA made by
# openssl, for both names), answering a video search with "Cat 1" to
# "Cat 3" and a next page; it knows no suggestion path, so no list opens.
# The player's HTTP worker is mapped to it by the probe's network hooks, a
# user component of the profile built beside the program.
ui_host_site_begin() {
  local s="$work/site"
  rm -rf "$s"
  mkdir -p "$s"
  # A profile of its own, whatever panels and playlists the journeys before
  # left: the playlist view fills the main window and the active playlist is
  # empty.
  ui_host_saved_config=$XDG_CONFIG_HOME ui_host_saved_profile=$profile
  export XDG_CONFIG_HOME="$s/config"
  profile="$XDG_CONFIG_HOME/tamberlyne-v2"
  (
    cd "$s" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=deridod-api.test &&
      printf 'subjectAltName=DNS:deridod-api.test,DNS:deridod-suggest.test' > ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
  ) > "$s/openssl.out" 2>&1 || return 1
  /usr/bin/python3 - "$s/replies.json" << 'PY'
import json, sys
ids = ["vid%d" % n for n in (1, 2, 3)]
search = {"kind": "deridod#searchListResponse", "pageInfo": {"resultsPerPage": 50}, "nextPageToken": "T2",
          "items": [{"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": i}} for i in ids]}
videos = {"kind": "deridod#videoListResponse",
          "items": [{"kind": "deridod#video", "id": i, "snippet": {"title": "Cat %d" % n},
                     "contentDetails": {"duration": "PT%dS" % n}} for n, i in enumerate(ids, 1)]}
json.dump({"/deridod/v3/search": [{"status": 200, "body": json.dumps(search)}],
           "/deridod/v3/videos": [{"status": 200, "body": json.dumps(videos)}]}, open(sys.argv[1], "w"))
PY
  : > "$s/requests.log"
  setsid /usr/bin/python3 "$repo/plugins/video/extractors/deridod/tests/api_peer.py" "$s/requests.log" \
    "$s/server.pem" "$s/server.key" "$s/replies.json" > "$s/port" 2> "$s/server.err" < /dev/null &
  ui_host_site_pid=$!
  until_true 30 test -s "$s/port" || return 1
  local port
  port=$(head -n 1 "$s/port")
  export TAM_EXTBIN_PROBE_CONNECT_TO="deridod-api.test:443:127.0.0.1:$port,deridod-suggest.test:443:127.0.0.1:$port"
  export TAM_EXTBIN_PROBE_CA="$s/ca.pem"
  mkdir -p "$profile/user-components-x64/tam_extbin_probe"
  cp "$repo/build/release/bin/tam_extbin_probe.so" "$profile/user-components-x64/tam_extbin_probe/"
}
ui_host_site_end() {
  exit_player
  [ -n "${ui_host_site_pid:-}" ] && kill -TERM -- "-$ui_host_site_pid" 2> /dev/null
  wait "$ui_host_site_pid" 2> /dev/null
  ui_host_site_pid=
  unset TAM_EXTBIN_PROBE_CONNECT_TO TAM_EXTBIN_PROBE_CA
  if [ -n "${ui_host_saved_profile:-}" ]; then
    export XDG_CONFIG_HOME=$ui_host_saved_config
    profile=$ui_host_saved_profile
    ui_host_saved_profile=
  fi
}

# ui_host_video_store GUID HEX: one record of the video plug-in's component
# file, the player not running.
ui_host_video_store() {
  /usr/bin/python3 "$repo/scripts/store_video_record.py" "$profile/configuration/tam_deridod.so.cfg" "$1" "$2"
}

ui_host_site_window() {
  xdotool search --all --onlyvisible --pid "$player_pid" --name '^Search on Site$' 2> /dev/null | head -n 1
}
ui_host_site_window_shown() { [ -n "$(ui_host_site_window)" ]; }

ui_host_site_rows_are() { [ "$(rows_text)" = "$1" ]; }
ui_host_site_rows_right_of() { # X
  local x
  read -r x _ < <(ui_host_atspi table_cell "Search on Site" 0 2> /dev/null) && [ "$x" -gt "$1" ]
}
# ui_host_site_drag X Y TX TY mouseup|escape: a press on the row at X Y,
# moved past the drag threshold, then in steps to TX TY in the other
# window, where the button is released, or Escape is pressed before.
ui_host_site_drag() {
  local x=$1 y=$2 tx=$3 ty=$4
  # The pauses are a hand's pace along the drag, not waits for the program.
  xdotool mousemove "$x" "$y" mousedown 1 sleep 0.2 mousemove $((x + 4)) $((y + 2)) sleep 0.1 \
    mousemove $((x + 12)) $((y + 6)) sleep 0.2 mousemove $(((x + tx) / 2)) $(((y + ty) / 2)) sleep 0.2 \
    mousemove "$tx" "$ty" sleep 0.2 mousemove $((tx + 4)) $((ty + 2)) sleep 0.3
  if [ "$5" = escape ]; then
    xdotool key Escape sleep 0.3 mouseup 1
  else
    xdotool mouseup 1
  fi
}

# "Search on Site" (the video plug-in's window, opened by a second start's
# "/command:Search on Site") searches the site's videos for "cats" on the
# loopback Data API: three rows and "...get more". Rows 1 and 3 selected
# with the mouse, then pressed on, moved onto the main window's playlist
# and released there, put their two tracks into the empty playlist; row 2
# dragged onto the playlist's first row goes before it; a drag ended by
# Escape adds nothing; the search window keeps its rows, and after the exit
# the playlist file holds the three videos in the playlist's order.
journey_search_drag() {
  local name=search_drag
  exit_player
  ui_host_site_begin || {
    fail_journey $name "the site's peer did not start: $(tail -n 3 "$work/site/server.err" "$work/site/openssl.out" 2> /dev/null | paste -sd '|')"
    ui_host_site_end
    return 1
  }
  # A first start writes the plug-in's file; the search's source, the Data
  # API's videos ({613653C6-351F-4C33-9D16-EB0F239F9ADC}: kind 1), is
  # stored in it as the options menu leaves it.
  if ! start_player; then
    fail_journey $name "no main window"
    ui_host_site_end
    return 1
  fi
  exit_player
  wait_for 10 "the video plug-in's file" test -e "$profile/configuration/tam_deridod.so.cfg"
  ui_host_video_store 613653C6-351F-4C33-9D16-EB0F239F9ADC 01040000000a020801
  if ! start_player; then
    fail_journey $name "no main window after the source was stored"
    ui_host_site_end
    return 1
  fi
  "$program" "/command:Search on Site" > /dev/null 2>&1
  local site
  wait_for 20 "the Search on Site window" ui_host_site_window_shown
  site=$(ui_host_site_window)
  if [ -z "$site" ]; then
    fail_journey $name "'/command:Search on Site' showed no window"
    ui_host_site_end
    return 1
  fi
  xdotool windowactivate --sync "$site" 2> /dev/null || xdotool windowfocus --sync "$site"
  wait_for 10 "the Search on Site window to have the focus" window_active "$site"
  xdotool type --delay 30 cats
  xdotool key Return
  local rows
  for _ in $(seq 100); do
    rows=$(ui_host_atspi table_rows "Search on Site" 2> /dev/null)
    [ "$rows" = 4 ] && break
    sleep 0.2
  done
  shot search-drag-found
  ui_host_atspi tree > "$work/player-search-drag-tree.out"
  if [ "$rows" != 4 ]; then
    fail_journey $name "the search for cats shows $rows rows (wanted three and '...get more'); the peer heard $(wc -l < "$work/site/requests.log") requests"
    ui_host_site_end
    return 1
  fi
  # Beside the main window, so that its playlist shows.
  xdotool windowmove --sync "$site" 1000 100 2> /dev/null || xdotool windowmove "$site" 1000 100
  wait_for 10 "the search window's rows at its new place" ui_host_site_rows_right_of 1000
  local before
  before=$(ui_host_atspi table_rows tamberlyne)
  local x1 y1 x2 y2 x3 y3 lx ly lw lh
  read -r x1 y1 < <(ui_host_atspi table_cell "Search on Site" 0)
  read -r x2 y2 < <(ui_host_atspi table_cell "Search on Site" 1)
  read -r x3 y3 < <(ui_host_atspi table_cell "Search on Site" 2)
  read -r lx ly lw lh < <(ui_host_atspi extents list 0)
  if [ -z "$y3" ] || [ -z "$lh" ] || [ "$before" != 0 ]; then
    fail_journey $name "no rows ('$x1 $y1', '$x3 $y3'), no playlist view ('$lx $ly $lw $lh') or a playlist of $before rows"
    ui_host_site_end
    return 1
  fi
  # Rows 1 and 3 selected, dragged from row 1 to the playlist's empty part.
  xdotool mousemove "$x1" "$y1" click 1
  xdotool keydown ctrl mousemove "$x3" "$y3" click 1 keyup ctrl
  # A hand's pause between the click and the drag's press.
  sleep 0.3
  ui_host_site_drag "$x1" "$y1" $((lx + lw / 2)) $((ly + lh / 2)) mouseup
  until_true 10 ui_host_site_rows_are "1. Cat 1|2. Cat 3"
  local first
  first=$(rows_text)
  shot search-drag-dropped
  if [ "$first" != "1. Cat 1|2. Cat 3" ]; then
    ui_host_atspi tree > "$work/player-search-drag-tree.out"
    fail_journey $name "rows 1 and 3 dragged onto the empty playlist give '$first' (wanted '1. Cat 1|2. Cat 3')"
    ui_host_site_end
    return 1
  fi
  # Row 2 alone, dragged onto the playlist's first row, goes before it;
  # Escape during the next drag leaves the playlist as it is.
  local px py
  read -r px py < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "1. Cat 1")
  xdotool mousemove "$x2" "$y2" click 1
  # A hand's pause between the click and the drag's press.
  sleep 0.3
  ui_host_site_drag "$x2" "$y2" "$px" "$py" mouseup
  until_true 10 ui_host_site_rows_are "1. Cat 2|2. Cat 1|3. Cat 3"
  local second
  second=$(rows_text)
  ui_host_site_drag "$x2" "$y2" $((lx + lw / 2)) $((ly + lh / 2)) escape
  # Nothing is added within a second of the drag Escape ended: the sleep is
  # what is tested.
  sleep 1
  local cancelled found
  cancelled=$(rows_text)
  found=$(ui_host_atspi table_rows "Search on Site")
  shot search-drag-before-row
  if [ "$second" != "1. Cat 2|2. Cat 1|3. Cat 3" ] || [ "$cancelled" != "$second" ] || [ "$found" != 4 ]; then
    ui_host_atspi tree > "$work/player-search-drag-tree.out"
    fail_journey $name "row 2 dragged onto the first playlist row gives '$second' (wanted '1. Cat 2|2. Cat 1|3. Cat 3'), a drag ended by Escape '$cancelled', the search window's rows $found"
    ui_host_site_end
    return 1
  fi
  # What the player keeps: the three videos' addresses, in that order.
  exit_player
  local kept
  kept=$(cat "$profile/playlists-v2.0/"* 2> /dev/null | strings | grep -o 'vid[0-9]' | paste -sd '|')
  if [ "$kept" != "vid2|vid1|vid3" ]; then
    fail_journey $name "after the exit the playlist file holds the videos '$kept' (wanted 'vid2|vid1|vid3')"
    ui_host_site_end
    return 1
  fi
  pass_journey "$name rows 1 and 3 of 'Search on Site' dragged onto the empty playlist read '$first', row 2 dragged onto the first row '$second', a drag ended by Escape left it so and the window kept its $found rows; the playlist file holds $kept"
  ui_host_site_end
}

ui_host_journeys=(${UI_HOST_JOURNEYS:-playlist_tabs playlist_columns panels library_search library_selection radio accessible element_host search_drag})

# ---- Alone: a desktop of its own ----
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ -z "${JOURNEYS_STAGE:-}" ]; then
    # search_drag maps the video plug-in's site with the probe's network
    # hooks, built in the release tree beside the program.
    ui_host_here=$(cd "$(dirname "$0")" && pwd)
    "$ui_host_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$ui_host_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$ui_host_here/../build/release" --target tam_extbin_probe > /dev/null || exit 1
  fi
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-ui-host "${ui_host_journeys[@]}"
fi
