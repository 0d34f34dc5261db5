#!/usr/bin/env bash
# Journeys of the playlist and the program's editors as a screen-reader user
# meets them on a desktop, driven with xdotool and read over AT-SPI: a click
# on a row and a Shift+click further down select the rows between; an
# in-place editor (a field of the Properties window, a playlist tab being
# renamed) is in the accessible tree while it is open, as text named after
# what it edits; a balloon tip under the key field of the Keyboard
# Shortcuts page is a tool tip among the program's windows, named by its
# text; a title typed into Properties for one track of a cue sheet that a
# video plug-in's item file holds goes back into that sheet.
#
# Sourced by a suite that defines the helpers of
# scripts/desktop_blackbox_helpers.sh, or run alone (bash
# scripts/desktop_journeys_list.sh) on a desktop of its own; then it exits 1
# when a journey failed.

list_tones() { # starts the player on five tones "List tone 1" … "List tone 5"
  local i files=()
  for i in 1 2 3 4 5; do
    tone "$music/list-$i.flac" $((300 + 110 * i)) 30 "List tone $i"
    files+=("$music/list-$i.flac")
  done
  exit_player
  start_player "${files[@]}" || return 1
  wait_for 10 "the five tones' rows" bash -c '[ "$("$0" "$1" rows "$2" | wc -l)" -ge 5 ]' "${reader[@]}" "$player_pid" || return 1
  menu p 0 # Stop
}

list_selected() { "${reader[@]}" selected "$player_pid" 2> /dev/null | paste -sd '|'; }
# Whether the player's focused object is no text (an editor closed).
focused_not_text() {
  local role
  role=$("${reader[@]}" focused "$player_pid" 2> /dev/null | awk '{ print $5 }')
  [ -n "$role" ] && [ "$role" != text ]
}

# A click on the third row, then Shift+click on the fifth: rows 3 to 5.
journey_shift_click() {
  local name=shift_click
  if ! list_tones; then
    fail_journey $name "no five rows in the playlist"
    return 1
  fi
  row_click 3 1
  local names x y
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "${names[4]}")
  xdotool mousemove "$x" "$y" keydown shift click 1 keyup shift
  local got wanted="3. List tone 3|4. List tone 4|5. List tone 5"
  wait_for 10 "rows 3 to 5 selected" eval '[ "$(list_selected)" = "$wanted" ]'
  shot shift-click
  got=$(list_selected)
  if [ "$got" != "$wanted" ]; then
    fail_journey $name "after a click on row 3 and Shift+click on row 5 the selected rows are '$got' (wanted '$wanted')"
    return 1
  fi
  pass_journey "$name a click on row 3 and Shift+click on row 5 select rows 3 to 5"
}

# The Title field of Properties opened for editing, then a tab being
# renamed: each editor is text named after what it edits while it is open.
journey_in_place_editor() {
  local name=in_place_editor x y
  if ! list_tones; then
    fail_journey $name "no five rows in the playlist"
    return 1
  fi
  row_click 2 1
  xdotool key alt+Return
  if ! until_true 10 bash -c '"$0" "$1" frames "$2" | grep -q "^Properties"' "${reader[@]}" "$player_pid" ||
    ! read -r x y < <("${reader[@]}" find "$player_pid" Properties "list item" "Title : List tone 2"); then
    fail_journey $name "Alt+Enter on a row opened no Properties window with a Title row"
    return 1
  fi
  # The value column, right of the names.
  xdotool mousemove $((x + 100)) "$y" click 1
  local field=ok
  # The reader's find waits for the editor's text.
  "${reader[@]}" find "$player_pid" Properties text Title > /dev/null 2>&1 || field="no text named Title while the field's editor is open"
  shot in-place-field
  xdotool key Escape
  wait_for 10 "the field's editor to close on Escape" eval '! "${reader[@]}" find "$player_pid" Properties text Title > /dev/null 2>&1'
  close_frame Properties
  # A double click on the tab renames it in place.
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "page tab" "*")
  local tab
  tab=$("${reader[@]}" tree "$player_pid" tamberlyne | sed -n "s/^ *page tab '\(.*\)'$/\1/p" | head -n 1)
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  local renaming=ok
  "${reader[@]}" find "$player_pid" tamberlyne text "$tab" > /dev/null 2>&1 || renaming="no text named '$tab' while the tab's editor is open"
  shot in-place-tab
  xdotool key Escape
  wait_for 10 "the tab's editor to close on Escape" focused_not_text
  # The keyboard goes back to the playlist, as a user's click gives it.
  row_click 1 1
  if [ "$field" != ok ] || [ "$renaming" != ok ]; then
    fail_journey $name "$field; $renaming"
    return 1
  fi
  pass_journey "$name the Title field's editor reads as text 'Title', the tab's as text '$tab', while they are open"
}

# A plain letter typed into the Keyboard Shortcuts page's key field shows
# its warning in a balloon: a tool tip among the program's windows.
journey_balloon_tip() {
  local name=balloon_tip x y
  local warning="Unless it is assigned as a key combination, this hotkey may get in the way of other programs and keep some characters from being typed."
  focus_main
  xdotool key ctrl+p
  if ! until_true 10 bash -c '"$0" "$1" frames "$2" | grep -q "^Preferences"' "${reader[@]}" "$player_pid" ||
    ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "tree item" "Keyboard Shortcuts"); then
    fail_journey $name "Ctrl+P opened no Preferences window with a Keyboard Shortcuts page"
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the Keyboard Shortcuts page" page_chosen "Keyboard Shortcuts"
  # A shortcut chosen, then its key field.
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "list item" "?*"); then
    fail_journey $name "no assigned shortcut on the Keyboard Shortcuts page"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences text Key)
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the key field to have the focus" focused_text_begins ""
  xdotool key x
  local seen=""
  until_true 5 bash -c '"$0" "$1" windows "$2" | grep -qxF "tool tip: $3"' "${reader[@]}" "$player_pid" "$warning" && seen=yes
  shot balloon-tip
  local windows
  windows=$("${reader[@]}" windows "$player_pid" | paste -sd ';')
  close_frame Preferences
  if [ -z "$seen" ]; then
    fail_journey $name "the balloon's warning is not a tool tip among the windows ($windows)"
    return 1
  fi
  pass_journey "$name the key field's warning reads as a tool tip named by its text"
}

# A FLAC of 600 s whose "cuesheet" tag holds three tracks (INDEX 01 at 0,
# 200 and 400 s), named by a local item file of the video plug-in that
# carries the tag as its metadata, shows three rows. Track 2's title typed
# into the Properties window's Title field and taken with OK lands in the
# sheet the plug-in writes back into the item file, with no per-track title
# field beside it; cuebreakpoints reads the FLAC's breaks from it.
journey_cue_sheet_title() {
  local name=cue_sheet_title flac="$music/long.flac" item="$music/long.tam_deridod" x y xy breaks written
  local sheet=$'FILE "long.flac" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n'
  sheet+=$'  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    INDEX 01 03:20:00\r\n'
  sheet+=$'  TRACK 03 AUDIO\r\n    TITLE "Three"\r\n    INDEX 01 06:40:00\r\n'
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=600 -metadata "cuesheet=$sheet" "$flac"
  python3 - "$flac" "$item" <<'PY'
import json, subprocess, sys
flac, item = sys.argv[1:]
probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=cuesheet", "-of", "json", flac],
                       check=True, capture_output=True, text=True).stdout
sheet = json.loads(probe)["format"]["tags"]["cuesheet"]
json.dump({"meta": {"CUESHEET": sheet}, "url": "file://" + flac}, open(item, "w"), indent="\t")
PY
  breaks=$(printf '%s' "$sheet" | cuebreakpoints -i cue)
  exit_player
  if ! start_player "$item" ||
    ! until_true 20 bash -c '[ "$("$0" "$1" rows "$2" | grep -c "One\|Two\|Three")" -eq 3 ]' "${reader[@]}" "$player_pid"; then
    fail_journey $name "the item file shows no three rows of its sheet ($(rows_text))"
    return 1
  fi
  menu p 0 # Stop
  local names row=0 i
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  for i in "${!names[@]}"; do [[ "${names[$i]}" == *Two* ]] && row=$((i + 1)); done
  row_click "$row" 1
  xdotool key alt+Return
  if ! until_true 10 bash -c '"$0" "$1" frames "$2" | grep -q "^Properties"' "${reader[@]}" "$player_pid" ||
    ! read -r x y < <("${reader[@]}" find "$player_pid" Properties "list item" "Title : Two"); then
    fail_journey $name "Alt+Enter on the sheet's second row opened no Properties window with its Title"
    return 1
  fi
  # The value column, right of the names, opens the field's editor.
  xdotool mousemove $((x + 100)) "$y" click 1
  if ! until_true 10 "${reader[@]}" find "$player_pid" Properties text Title > /dev/null; then
    close_frame Properties
    fail_journey $name "a click on the Title row's value opened no editor"
    return 1
  fi
  xdotool key ctrl+a
  xdotool type --delay 20 Middle
  xdotool key Return
  if ! until_true 10 "${reader[@]}" find "$player_pid" Properties "list item" "Title : Middle" > /dev/null; then
    close_frame Properties
    fail_journey $name "the Title row does not read the typed title"
    return 1
  fi
  shot cue-sheet-title
  xy=$("${reader[@]}" find "$player_pid" Properties "push button" OK) && xdotool mousemove $xy click 1
  if ! until_true 20 grep -q 'TITLE \\"Middle\\"' "$item"; then
    close_frame Properties
    fail_journey $name "after OK the item file holds no sheet with the new title: $(cat "$item")"
    return 1
  fi
  if ! python3 - "$item" "$music/written.cue" <<'PY'; then
import json, re, sys
# The plug-in's item files end every member line, the last one too, with a
# comma.
meta = json.loads(re.sub(r",(\n\t*\})", r"\1", open(sys.argv[1]).read()))["meta"]
sheet = meta["CUESHEET"]
track2 = sheet[sheet.index("TRACK 02"):sheet.index("TRACK 03")]
if 'TITLE "Middle"' not in track2 or [name for name in meta if name.startswith("CUE_TRACK")]:
    sys.exit("meta %r" % meta)
open(sys.argv[2], "w", newline="").write(sheet)
PY
    fail_journey $name "the item file's fields after OK: $(cat "$item")"
    return 1
  fi
  written=$(cuebreakpoints -i cue "$music/written.cue")
  if [ "$written" != "$breaks" ] || [ "$breaks" != $'3:20.00\n6:40.00' ]; then
    fail_journey $name "the written sheet breaks at '$written', the FLAC's at '$breaks'"
    return 1
  fi
  pass_journey "$name track 2's title typed into Properties lands in the item's sheet, which breaks at" $written
}

list_journeys=(shift_click in_place_editor balloon_tip cue_sheet_title)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-list "${list_journeys[@]}"
fi
