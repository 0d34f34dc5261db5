# The desktop suite's ways of acting on the player as a person does: what a
# journey says, screenshots, waiting, tones, starting and ending the player,
# its menus and its rows. Sourced by scripts/desktop_blackbox.sh and by the
# journey files that run beside it or alone; the caller sets results, work,
# program, reader (the accessibility reader's command), player_pid and
# shot_number, and runs on the private desktop it started.
say() { echo "$*" | tee -a "$results"; }
pass_journey() { say "PASS $*"; }
fail_journey() { # NAME WHAT: the journey failed; its screen is kept
  shot "$1-failed"
  say "FAIL $1: $2"
}
shot() {
  shot_number=$((shot_number + 1))
  import -window root "$shots/$(printf 'pass%s-%02d' "$pass" "$shot_number")-$1.png" 2>/dev/null || true
}
now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }

# until_true LIMIT COMMAND...: polls every 0.1 s; false after LIMIT seconds.
until_true() {
  local limit=$1 start
  shift
  start=$(now)
  until "$@"; do
    [ "$(echo "$(now) - $start < $limit" | bc)" = 1 ] || return 1
    sleep 0.1
  done
}
# wait_for LIMIT WHAT COMMAND...: a step waits for what it needs of the
# program (a menu, a window, a row, a file), never for a time: polls the
# command until it holds; after LIMIT seconds says what never came and is
# false. The limit guards against a hang and is no speed goal.
wait_for() {
  local limit=$1 what=$2
  shift 2
  until_true "$limit" "$@" && return 0
  echo "WAIT $what: not within $limit s" | tee -a "$results" >&2
  return 1
}

tone() { # FILE HERTZ SECONDS TITLE
  sox -n -r 44100 -c 2 -b 16 --comment "TITLE=$4" "$1" synth "$3" sine "$2" vol 0.5
}

visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# The main window: named "tamberlyne v..." while nothing plays; while a
# track plays it bears the track's title, and the program's visible window
# of its class stands for it.
main_window() {
  local id
  id=$(xdotool search --all --onlyvisible --pid "$player_pid" --name '^tamberlyne' 2>/dev/null | head -n 1)
  [ -n "$id" ] || id=$(xdotool search --all --onlyvisible --pid "$player_pid" --classname '^tamberlyne$' 2>/dev/null | head -n 1)
  echo "$id"
}
player_alive() { [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null; }
window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# The player's popups on the screen (its menus, a drop-down's list), one id
# a line: the windows it maps outside the window manager's hands.
player_popups() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$w"
  done | sort
}
# Whether a popup shows that is not among POPUPS (those before).
popup_opened() { [ -n "$(comm -13 <(printf '%s\n' $1 | sort) <(player_popups))" ]; }
# Whether none of POPUPS shows any more.
popups_closed() {
  local shown w
  shown=$(player_popups)
  for w in $1; do grep -qx "$w" <<< "$shown" && return 1; done
  return 0
}
# Whether a frame of the player's is titled TITLE... (a prefix).
frame_shows() {
  local title
  while IFS= read -r title; do [[ $title == "$1"* ]] && return 0; done < <("${reader[@]}" frames "$player_pid" 2>/dev/null)
  return 1
}
frame_gone() { ! frame_shows "$1"; }
# Whether the row named NAME is among the playlist's selected rows.
row_selected() { "${reader[@]}" selected "$player_pid" 2>/dev/null | grep -qxF -- "$1"; }
# Whether the focused text of the active window begins with TEXT.
focused_text_begins() {
  local text
  text=$("${reader[@]}" focused_text "$(xdotool getactivewindow getwindowname 2>/dev/null)" 2>/dev/null) &&
    [[ $text == "$1"* ]]
}

start_player() { # ARGUMENT...: sets player_pid, main_id and map_seconds
  local started
  started=$(now)
  "$program" "$@" >> "$work/player-$pass.out" 2>&1 &
  player_pid=$!
  main_id=
  for _ in $(seq 300); do
    main_id=$(main_window)
    [ -n "$main_id" ] && break
    player_alive || break
    sleep 0.05
  done
  map_seconds=$(elapsed "$started")
  [ -n "$main_id" ]
}
exit_player() {
  player_alive || return 0
  "$program" /exit > /dev/null 2>&1
  for _ in $(seq 100); do player_alive || break; sleep 0.1; done
  kill "$player_pid" 2>/dev/null
  wait "$player_pid" 2>/dev/null
  player_pid=
}

# A person clicks the window before typing into it: the keys then reach it.
focus_main() {
  xdotool windowactivate --sync "$main_id" 2>/dev/null || xdotool windowfocus --sync "$main_id"
  wait_for 10 "the main window to have the focus" window_active "$main_id"
}
# menu LETTER ROW: opens the top menu whose access key is LETTER and chooses
# its ROW-th command (0 first; separators are not rows, as the keys skip
# them). The rows are the menus' order as the program shows them:
#   File:     Open..., Add files..., Add folder..., Add location...,
#             New playlist, Load playlist..., Save playlist..., Deridod
#             (the video plug-in's popup), Preferences, Exit
#   Edit:     Undo, Redo, Clear, Select all, ...
#   Playback: Stop, Pause, Play, Previous, Next, Random, ...
# The menu's keys wait for it to show, and the command for it to close.
menu() {
  focus_main
  local before opened k
  before=$(player_popups)
  xdotool key "alt+$1"
  wait_for 10 "the menu of Alt+$1 to open" popup_opened "$before" || return 1
  for ((k = 0; k <= $2; k++)); do xdotool key Down; done
  opened=$(comm -13 <(printf '%s\n' $before | sort) <(player_popups))
  xdotool key Return
  wait_for 10 "the menu of Alt+$1 to close" popups_closed "$opened"
}
# The playlist's context menu of row ROW (1 first), by a right click on it;
# false when it did not open.
context_menu() {
  local before
  row_click "$1" 1 || return 1
  before=$(player_popups)
  row_click "$1" 3
  wait_for 10 "row $1's context menu to open" popup_opened "$before"
}
# row_click ROW BUTTON: clicks the row's middle; a left click waits for the
# row to be selected.
row_click() {
  local names y x
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  [ "$1" -le "${#names[@]}" ] || return 1
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "$(fnmatch_literal "${names[$(($1 - 1))]}")") ||
    return 1
  xdotool mousemove "$x" "$y" click "$2"
  [ "$2" != 1 ] || wait_for 10 "row $1 (\"${names[$(($1 - 1))]}\") to be selected" row_selected "${names[$(($1 - 1))]}"
}
# The pattern the reader's find matches TEXT by, itself alone: a row named
# "[album #01] title" is no character class.
fnmatch_literal() { local t=${1//[/[[]}; printf '%s' "${t//\*/[*]}"; }
rows_text() { "${reader[@]}" rows "$player_pid" 2>/dev/null | paste -sd '|'; }
rows_read() { [ "$(rows_text)" = "$1" ]; }
reader_finds() { "${reader[@]}" find "$player_pid" "$@" > /dev/null 2>&1; }
# The item of the Preferences' page tree whose page shows.
page_chosen() { "${reader[@]}" chosen "$player_pid" Preferences "tree item" "$1" 2> /dev/null; }
# Whether no window shows that did not before (WINDOWS-BEFORE).
no_window_since() { [ -z "$(comm -13 <(printf '%s\n' $1 | sort) <(visible_windows))" ]; }
window_gone() { ! visible_windows | grep -qx "$1"; }
# keys_in_popup KEY...: types the keys into the open popup menu and waits
# for it to close.
keys_in_popup() {
  local opened
  opened=$(player_popups)
  xdotool key "$@"
  wait_for 10 "the menu to close after $*" popups_closed "$opened"
}
# Closes the frame whose title starts with TITLE with its Cancel button, or
# Escape.
close_frame() {
  local xy
  if xy=$("${reader[@]}" find "$player_pid" "$1" "push button" Cancel 2>/dev/null); then
    xdotool mousemove $xy click 1
  else
    xdotool key Escape
  fi
  wait_for 10 "the $1 window to close" frame_gone "$1"
}

# The chooser's window: a visible window that was not there before, owned by
# another program than the player; sets chooser_id.
wait_chooser() { # WINDOWS-BEFORE
  chooser_id=
  local w
  for _ in $(seq 100); do
    for w in $(comm -13 <(printf '%s\n' $1 | sort) <(visible_windows)); do
      [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] || continue
      chooser_id=$w
      return 0
    done
    sleep 0.1
  done
  return 1
}
# Whether the chooser is transient for the main window.
transient_for_main() {
  local owner
  owner=$(xprop -id "$chooser_id" WM_TRANSIENT_FOR 2>/dev/null | grep -o '0x[0-9a-f]*')
  [ -n "$owner" ] && [ $((owner)) -eq $((main_id)) ]
}
# Types a path into the chooser as a person does: Ctrl+L, the path, Enter.
chooser_path() {
  xdotool windowactivate --sync "$chooser_id" 2>/dev/null
  wait_for 10 "the chooser to have the focus" window_active "$chooser_id"
  xdotool key ctrl+l
  wait_for 10 "the chooser's location entry" focused_text_begins ""
  xdotool type --delay 10 "$1"
  wait_for 10 "the chooser's location entry to hold $1" focused_text_begins "$1"
  chooser_enter "$1"
}
# chooser_enter PATH: Enter in the chooser's field that holds PATH. The
# field completes what was typed from the folder it reads meanwhile, and an
# Enter that comes before is lost, with nothing on the screen to tell: the
# path still stands in the field of the chooser, which a person sees and
# presses Enter again.
chooser_enter() {
  xdotool key Return
  if ! until_true 3 chooser_gone && window_active "$chooser_id" && focused_text_begins "$1"; then
    xdotool key Return
  fi
}
chooser_gone() { ! xdotool getwindowname "$chooser_id" > /dev/null 2>&1 || ! visible_windows | grep -qx "$chooser_id"; }
