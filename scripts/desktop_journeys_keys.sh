#!/usr/bin/env bash
# Journeys of the keyboard shortcuts, on a private desktop, driven from
# outside with xdotool and read with pyatspi, the desktop's media interface
# and screenshots:
#   global_hotkey  in Preferences > Keyboard Shortcuts a new entry for
#                  Playback / Stop, keyed Ctrl+Alt+S and made global, stops
#                  the playing track while another program's window has the
#                  focus; after a restart the key does it again.
#   menu_escape    Alt+F, Escape, then Ctrl+P opens Preferences.
#
# Sourced by the desktop suite (scripts/desktop_blackbox.sh) or run alone
# (bash scripts/desktop_journeys_keys.sh: see
# scripts/desktop_journeys_alone.sh); the helpers used here come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

keys_status() { playerctl -p tamberlyne status 2> /dev/null; }
keys_status_is() { [ "$(keys_status)" = "$1" ]; }

# Another program's window, which takes the focus: a python3-gi window
# titled "Other program"; sets keys_other_pid and keys_other_id.
keys_other_window() {
  /usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="Other program")
w.set_default_size(300, 200)
w.move(900, 500)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()' > "$work/other-window.out" 2>&1 &
  keys_other_pid=$!
  keys_other_id=
  for _ in $(seq 100); do
    keys_other_id=$(xdotool search --onlyvisible --name '^Other program$' 2> /dev/null | head -n 1)
    [ -n "$keys_other_id" ] && break
    sleep 0.1
  done
  [ -n "$keys_other_id" ]
}
keys_other_close() {
  [ -n "${keys_other_pid:-}" ] && kill "$keys_other_pid" 2> /dev/null && wait "$keys_other_pid" 2> /dev/null
  keys_other_pid=
}

# With the track playing, the other window is given the focus and the key
# pressed there; true when playback then stops.
keys_stop_from_other_window() { # WHAT
  if ! until_true 15 keys_status_is Playing; then
    keys_fail="$1: the track does not play (status '$(keys_status)')"
    return 1
  fi
  xdotool windowactivate --sync "$keys_other_id" 2> /dev/null || xdotool windowfocus --sync "$keys_other_id"
  wait_for 10 "the other window to have the focus" eval '[ "$(xdotool getwindowfocus 2> /dev/null)" = "$keys_other_id" ]'
  local focused
  focused=$(xdotool getwindowfocus 2> /dev/null)
  if [ "$focused" != "$keys_other_id" ]; then
    keys_fail="$1: the other window does not have the focus ($focused, not $keys_other_id)"
    return 1
  fi
  xdotool key ctrl+alt+s
  if ! until_true 10 keys_status_is Stopped; then
    shot "global-hotkey-$1"
    keys_fail="$1: Ctrl+Alt+S in the other window left the status '$(keys_status)'"
    return 1
  fi
}

journey_global_hotkey() {
  local name=global_hotkey x y keys_fail=
  tone "$music/hotkey.flac" 440 60 "Hotkey tone"
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  focus_main
  xdotool key ctrl+p
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "tree item" "Keyboard Shortcuts"); then
    fail_journey $name "no Keyboard Shortcuts page in Preferences"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the Keyboard Shortcuts page" page_chosen "Keyboard Shortcuts"
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences "push button" "Add") && xdotool mousemove "$x" "$y" click 1
  # The action: the filter narrows the tree to what holds "stop".
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "text" "Filter list by:"); then
    fail_journey $name "no filter field on the page ($("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep -E "text|tree item|push button|check box" | head -n 30 | paste -sd ';'))"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  xdotool type --delay 50 "stop"
  wait_for 10 "the filter field to hold \"stop\"" focused_text_begins stop
  # The tree is narrowed once the filter holds the text: Stop stays at one
  # place for two reads in a row.
  local stop_at=
  keys_stop_settled() {
    local at
    at=$("${reader[@]}" find "$player_pid" Preferences "tree item" "Stop" 2> /dev/null) || return 1
    [ "$at" = "$stop_at" ] && return 0
    stop_at=$at
    return 1
  }
  wait_for 10 "the filtered tree's Stop to stay at one place" keys_stop_settled
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "tree item" "Stop"); then
    fail_journey $name "the filtered action tree holds no Stop ($("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep "tree item" | paste -sd ';'))"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  # The key: pressed into the capture field.
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "text" "Key"); then
    fail_journey $name "no key field on the page ($("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep -E "text" | paste -sd ';'))"
    close_frame Preferences
    return 1
  fi
  local key_before
  key_before=$("${reader[@]}" read "$player_pid" Preferences text Key 2> /dev/null)
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the key field to have the focus" focused_text_begins ""
  xdotool key ctrl+alt+s
  wait_for 10 "the key field to take Ctrl+Alt+S" eval '[ "$("${reader[@]}" read "$player_pid" Preferences text Key 2> /dev/null)" != "$key_before" ]'
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "check box" "Global hotkey"); then
    fail_journey $name "no Global hotkey box on the page"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the Global hotkey box to be ticked" eval '[ "$("${reader[@]}" checked "$player_pid" Preferences "check box" "Global hotkey" 2> /dev/null)" = checked ]'
  shot global-hotkey-entry
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences "push button" "OK") && xdotool mousemove "$x" "$y" click 1
  wait_for 10 "the Preferences window to close on OK" frame_gone Preferences

  if ! keys_other_window; then
    fail_journey $name "the other program's window did not show"
    return 1
  fi
  # A track playing, from a second start's hand-over.
  "$program" "$music/hotkey.flac" > /dev/null 2>&1
  if ! keys_stop_from_other_window "after Apply"; then
    fail_journey $name "$keys_fail"
    keys_other_close
    return 1
  fi
  exit_player
  if ! start_player "$music/hotkey.flac"; then
    fail_journey $name "no main window after the restart"
    keys_other_close
    return 1
  fi
  if ! keys_stop_from_other_window "after a restart"; then
    fail_journey $name "$keys_fail"
    keys_other_close
    return 1
  fi
  keys_other_close
  pass_journey "$name Ctrl+Alt+S, made global for Playback / Stop, stopped the track from another program's window, and again after a restart"
}

# ---- The main window's keyboard ----

keys_preferences_shown() { xdotool search --onlyvisible --pid "$player_pid" --name '^Preferences' > /dev/null 2>&1; }
keys_tab_count() { "${reader[@]}" tabs "$player_pid" tamberlyne 2> /dev/null | wc -l; }
keys_tab_count_is() { [ "$(keys_tab_count)" = "$1" ]; }
keys_focused_role() { "${reader[@]}" focused "$player_pid" 2> /dev/null | awk '{ print $5 }'; }
keys_focus_in_strip() { case "$(keys_focused_role)" in page_tab*) return 0 ;; *) return 1 ;; esac; }
keys_focus_in_list() { case "$(keys_focused_role)" in list* | table*) return 0 ;; *) return 1 ;; esac; }
keys_rows_are() { [ "$(rows_text)" = "$1" ]; }
# A click on the tab with the name.
keys_click_tab() { # NAME
  local x y
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "page tab" "$1") || return 1
  xdotool mousemove "$x" "$y" click 1
}
# Ctrl+P opens Preferences; keys_fail says what went wrong. The journey
# ends the player after it.
keys_ctrl_p_opens_preferences() { # WHERE
  xdotool key ctrl+p
  if ! until_true 10 keys_preferences_shown; then
    keys_fail="Ctrl+P $1 opened no Preferences (focus on a $(keys_focused_role))"
    return 1
  fi
}
# The player on two playlists: the first holds the tone (and whatever an
# earlier journey left there), the second, active, is empty. The playlists
# an earlier journey left beyond the first are removed from the strip.
keys_two_playlists() {
  tone "$music/strip.flac" 440 30 "Strip tone"
  exit_player
  start_player || return 1
  focus_main
  local count x y
  count=$(keys_tab_count)
  while [ "$count" -gt 1 ]; do
    read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "page tab" "$(keys_tab_name "$count")") || return 1
    xdotool mousemove "$x" "$y" click 2
    until_true 10 keys_tab_count_is $((count - 1)) || return 1
    count=$((count - 1))
  done
  "$program" "$music/strip.flac" > /dev/null 2>&1
  until_true 10 test -n "$(rows_text)" || return 1
  "$program" /stop > /dev/null 2>&1
  focus_main
  row_click 1 1 || return 1
  until_true 10 keys_focus_in_list || return 1
  xdotool key ctrl+n
  until_true 15 keys_tab_count_is 2
}
keys_tab_name() { "${reader[@]}" tabs "$player_pid" tamberlyne 2> /dev/null | sed -n "${1}p"; }


journey_menu_escape() {
  local name=menu_escape keys_fail=
  if ! keys_two_playlists; then
    fail_journey $name "no main window"
    return 1
  fi
  row_click 1 1
  xdotool key alt+f
  if ! until_true 10 "${reader[@]}" popup "$player_pid" "Preferences" > /dev/null; then
    xdotool key Escape Escape
    fail_journey $name "Alt+F opened no File menu"
    return 1
  fi
  xdotool key Escape
  if ! keys_ctrl_p_opens_preferences "after Alt+F and Escape"; then
    fail_journey $name "$keys_fail"
    return 1
  fi
  exit_player
  pass_journey "$name after Alt+F and Escape, Ctrl+P opened Preferences"
}

keys_journeys=(global_hotkey menu_escape)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Journeys named on the command line take the place of the default ones
  # (kept for the stages that run this file again).
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra keys_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-keys "${keys_journeys[@]}"
fi
