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
  sleep 0.2
}
# menu LETTER ROW: opens the top menu whose access key is LETTER and chooses
# its ROW-th command (0 first; separators are not rows, as the keys skip
# them). The rows are the menus' order as the program shows them:
#   File:     Open..., Add files..., Add folder..., Add location...,
#             New playlist, Load playlist..., Save playlist..., Deridod
#             (the video plug-in's popup), Preferences, Exit
#   Edit:     Undo, Redo, Clear, Select all, ...
#   Playback: Stop, Pause, Play, Previous, Next, Random, ...
menu() {
  focus_main
  xdotool key "alt+$1"
  sleep 0.4
  local k
  for ((k = 0; k <= $2; k++)); do xdotool key Down; done
  xdotool key Return
  sleep 0.3
}
# The playlist's context menu of row ROW (1 first), by a right click on it.
context_menu() {
  row_click "$1" 1 || return 1
  row_click "$1" 3
  sleep 0.5
}
# row_click ROW BUTTON: clicks the row's middle.
row_click() {
  local names y x
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  [ "$1" -le "${#names[@]}" ] || return 1
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "$(fnmatch_literal "${names[$(($1 - 1))]}")") ||
    return 1
  xdotool mousemove "$x" "$y" click "$2"
  sleep 0.3
}
# The pattern the reader's find matches TEXT by, itself alone: a row named
# "[album #01] title" is no character class.
fnmatch_literal() { local t=${1//[/[[]}; printf '%s' "${t//\*/[*]}"; }
rows_text() { "${reader[@]}" rows "$player_pid" 2>/dev/null | paste -sd '|'; }
# Closes the frame whose title starts with TITLE with its Cancel button, or
# Escape.
close_frame() {
  local xy
  if xy=$("${reader[@]}" find "$player_pid" "$1" "push button" Cancel 2>/dev/null); then
    xdotool mousemove $xy click 1
  else
    xdotool key Escape
  fi
  sleep 0.5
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
  sleep 0.3
  xdotool key ctrl+l
  sleep 0.3
  xdotool type --delay 10 "$1"
  # The entry completes what was typed; Enter before that is lost.
  sleep 0.8
  xdotool key Return
}
chooser_gone() { ! xdotool getwindowname "$chooser_id" > /dev/null 2>&1 || ! visible_windows | grep -qx "$chooser_id"; }
