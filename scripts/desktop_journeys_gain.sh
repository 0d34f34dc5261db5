#!/usr/bin/env bash
# A journey of lossless gain as a user takes it on a desktop: an M4A (AAC)
# made by ffmpeg is in the playlist; a Shift+right click on its row (Shift
# shows the commands the menu hides by default) opens the context menu, and
# clicks on "ReplayGain" and "Apply ReplayGain to files (no prompt, using
# last settings)", found by role and name over AT-SPI, raise it with the
# apply-gain form's saved options (track gain, target 89). From outside:
# every sample ffmpeg decodes afterwards is the original's times a whole
# number of steps of 2^(1/4), the file kept its size and faad still decodes
# it; the same command with the opposite gain saved as the specified gain
# brings back the original bytes.
#
# Sourced by a suite that defines the helpers of
# scripts/desktop_blackbox_helpers.sh, or run alone (bash
# scripts/desktop_journeys_gain.sh) on a desktop of its own; then it exits 1
# when the journey failed. Needs sox, ffmpeg, faad, sqlite3 and python3.

gain_command="Apply ReplayGain to files (no prompt, using last settings)"
# The apply-gain form's saved options: the saved flag, the mode and the
# specified gain.
gain_saved=cfg_var.237468B5-0D7B-45DF-A327-37DFD9143979
gain_mode=cfg_var.8070B39E-0B17-47B9-BDC3-7CA53C4C3965
gain_specified=cfg_var.635E96D3-B283-4B57-9BAE-A9FED4E6A9F8

# The store is written by the player: only while it is not running.
gain_store() { # TABLE NAME VALUE
  sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO $1 (name, value) VALUES ('$2', $3)"
}

# Shift+right click on the first row, then the two menu rows by name.
gain_choose_command() {
  row_click 1 1 || return 1
  local names x y
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "${names[0]}") || return 1
  xdotool mousemove "$x" "$y" keydown shift click 3 keyup shift
  read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu" "ReplayGain") || return 1
  shot gain-menu
  xdotool mousemove "$x" "$y" click 1
  read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu item" "$gain_command") || return 1
  shot gain-submenu
  xdotool mousemove "$x" "$y" click 1
}

gain_decode() { ffmpeg -nostdin -v error -y -i "$1" -f f32le -acodec pcm_f32le "$2"; }

# Runs the command on the playlist's M4A, which must then differ from COPY,
# and waits until the command's work is whole: DONE (a command) holds.
gain_apply_from_menu() { # COPY WHAT DONE...
  local copy=$1 what=$2
  shift 2
  if ! gain_choose_command; then
    xdotool key Escape Escape
    fail_journey "$name" "no menu row '$gain_command' under ReplayGain in the row's context menu ($("${reader[@]}" tree "$player_pid" "*" 2> /dev/null | grep -i 'menu' | head -n 40 | paste -sd ';'))"
    return 1
  fi
  if ! until_true 60 bash -c '! cmp -s "$0" "$1"' "$file" "$copy"; then
    fail_journey "$name" "the file did not change within 60 s of the command"
    return 1
  fi
  wait_for 60 "$what" "$@"
  shot gain-applied
}
# Whether the M4A decodes as the original raised by whole steps: the
# command has rewritten every frame.
gain_raised_whole() {
  gain_decode "$file" "$work/gain-now.f32" 2> /dev/null &&
    python3 "$repo/scripts/gain_steps.py" "$work/gain-before.f32" "$work/gain-now.f32" > /dev/null 2>&1
}

journey_apply_gain() {
  local name=apply_gain file="$music/gain.m4a"
  sox -n -r 44100 -c 2 -b 16 "$work/gain.wav" synth 20 pinknoise pinknoise vol 0.1
  ffmpeg -nostdin -v error -y -i "$work/gain.wav" -c:a aac -b:a 128k -metadata title="Gain journey" "$file"
  cp "$file" "$work/gain-original.m4a"
  gain_decode "$file" "$work/gain-before.f32"
  # A first start makes the profile and its configuration store; the saved
  # options are those of an earlier use of the form.
  exit_player
  start_player || { fail_journey $name "no main window"; return 1; }
  wait_for 20 "the configuration store" test -s "$profile/config.sqlite"
  exit_player
  gain_store configInts "$gain_saved" 1
  if ! start_player "$file"; then
    fail_journey $name "no main window"
    return 1
  fi
  until_true 10 bash -c '"$0" "$1" rows "$2" | grep -q "Gain journey"' "${reader[@]}" "$player_pid"
  menu p 0 # Stop: the file the command rewrites is not being played
  gain_apply_from_menu "$work/gain-original.m4a" "every frame raised" gain_raised_whole || return 1
  exit_player
  local steps
  gain_decode "$file" "$work/gain-after.f32"
  if [ "$(stat -c %s "$file")" != "$(stat -c %s "$work/gain-original.m4a")" ]; then
    fail_journey $name "the file's size changed"
    return 1
  fi
  if ! steps=$(python3 "$repo/scripts/gain_steps.py" "$work/gain-before.f32" "$work/gain-after.f32" 2>&1) || [ "$steps" -le 0 ]; then
    fail_journey $name "the decoded samples are not the original's raised by whole steps: $steps"
    return 1
  fi
  if ! faad -q -o "$work/gain-faad.wav" "$file" > /dev/null 2>&1; then
    fail_journey $name "faad does not decode the raised file"
    return 1
  fi
  # The opposite gain as the saved specified gain, then the same clicks.
  gain_store configInts "$gain_mode" 2
  gain_store configReals "$gain_specified" "$(python3 -c "print(-$steps * 1.50515)")"
  cp "$file" "$work/gain-raised.m4a"
  if ! start_player "$file"; then
    fail_journey $name "no main window for the undo"
    return 1
  fi
  until_true 10 bash -c '"$0" "$1" rows "$2" | grep -q "Gain journey"' "${reader[@]}" "$player_pid"
  menu p 0
  gain_apply_from_menu "$work/gain-raised.m4a" "the original bytes back" cmp -s "$file" "$work/gain-original.m4a" || return 1
  exit_player
  if ! cmp -s "$file" "$work/gain-original.m4a"; then
    fail_journey $name "the opposite gain did not bring back the original bytes"
    return 1
  fi
  pass_journey "$name the context menu's '$gain_command' raised the M4A by $steps steps, every sample scaled, faad decodes it; the opposite gain restored its bytes"
}

gain_journeys=(apply_gain)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-gain "${gain_journeys[@]}"
fi
