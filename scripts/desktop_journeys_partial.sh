#!/usr/bin/env bash
# Journeys of the pieces that finish partly built behaviours, on a private
# desktop, driven from outside with xdotool and a desktop settings manager
# and read with pyatspi and screenshots:
#   x_buttons     the mouse's side buttons step through the playlist;
#   dark_scheme   the desktop's theme turning dark turns the open Preferences
#                 window dark, and light again.
# Touch panning has no journey: Xvfb has no touch device and xdotool cannot
# touch; the GTK backend's tests put GDK's touch events on its queue instead.
#
# Sourced by the desktop suite (scripts/desktop_blackbox.sh) or run alone
# (bash scripts/desktop_journeys_partial.sh: see
# scripts/desktop_journeys_alone.sh); the helpers used here come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

partial_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The title of the track playing, as the desktop's media keys read it.
partial_playing() { playerctl -p tamberlyne metadata xesam:title 2> /dev/null; }
partial_playing_is() { [ "$(partial_playing)" = "$1" ]; }

# Two tones play from the command line; over the main window the forward
# side button (X button 9) moves to the second and the back one (8) returns
# to the first, as Playback > Next and Previous do.
journey_x_buttons() {
  local name=x_buttons
  tone "$music/side-a.flac" 440 30 "Side A"
  tone "$music/side-b.flac" 660 30 "Side B"
  exit_player
  if ! start_player "$music/side-a.flac" "$music/side-b.flac"; then
    fail_journey $name "no main window"
    return 1
  fi
  if ! until_true 15 partial_playing_is "Side A"; then
    fail_journey $name "the first tone does not play (playing: '$(partial_playing)')"
    return 1
  fi
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main_id")"
  focus_main
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 9
  if ! until_true 5 partial_playing_is "Side B"; then
    fail_journey $name "after the forward button '$(partial_playing)' plays (wanted Side B)"
    return 1
  fi
  shot x-buttons-forward
  xdotool click 8
  if ! until_true 5 partial_playing_is "Side A"; then
    fail_journey $name "after the back button '$(partial_playing)' plays (wanted Side A)"
    return 1
  fi
  pass_journey "$name the forward side button plays Side B and the back one Side A again"
}

# The Preferences window's colour at a point of its own background.
partial_preferences_colour() {
  local id w X Y WIDTH HEIGHT SCREEN WINDOW
  # The search can answer the main window too: the title read back decides.
  for w in $(xdotool search --onlyvisible --pid "$player_pid" --name '^Preferences' 2> /dev/null); do
    case $(xdotool getwindowname "$w" 2> /dev/null) in Preferences*) id=$w && break ;; esac
  done
  [ -n "${id:-}" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  import -window "$id" -depth 8 -crop "1x1+4+$((HEIGHT - 4))" txt:- 2> /dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | tail -n 1
}
# Whether that colour is dark (below a quarter of full light) or light.
partial_preferences_dark() {
  local r g b
  read -r r g b < <(partial_preferences_colour) || return 1
  [ $((r + g + b)) -lt 192 ]
}
partial_preferences_light() {
  local r g b
  read -r r g b < <(partial_preferences_colour) || return 1
  [ $((r + g + b)) -gt 450 ]
}

# The desktop's settings manager serves a light theme; the player starts
# and File > Preferences opens light. The theme turns dark as a person
# switches it in the desktop's appearance settings: the open Preferences
# window turns dark; back to light, it is light again.
journey_dark_scheme() {
  local name=dark_scheme
  exit_player
  coproc partial_settings { /usr/bin/python3 "$partial_here/xsettings_peer.py" Adwaita 2>&1; }
  local ready
  read -r -t 10 ready <&"${partial_settings[0]}"
  if [ "$ready" != ready ]; then
    fail_journey $name "the settings manager did not start: $ready"
    return 1
  fi
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  menu f 7 # Preferences
  if ! until_true 10 partial_preferences_light; then
    fail_journey $name "Preferences did not open light (colour $(partial_preferences_colour))"
    return 1
  fi
  shot dark-scheme-light
  echo Adwaita-dark >&"${partial_settings[1]}"
  read -r -t 10 ready <&"${partial_settings[0]}"
  if ! until_true 10 partial_preferences_dark; then
    fail_journey $name "Preferences stayed at colour $(partial_preferences_colour) when the theme turned dark"
    return 1
  fi
  shot dark-scheme-dark
  echo Adwaita >&"${partial_settings[1]}"
  read -r -t 10 ready <&"${partial_settings[0]}"
  if ! until_true 10 partial_preferences_light; then
    fail_journey $name "Preferences stayed at colour $(partial_preferences_colour) when the theme turned light again"
    return 1
  fi
  xdotool key Escape
  exit_player
  eval "exec ${partial_settings[1]}>&-"
  wait "$partial_settings_PID" 2> /dev/null
  pass_journey "$name the open Preferences window turned dark with the desktop's theme and light again"
}

partial_journeys=(x_buttons dark_scheme)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Journeys named on the command line take the place of the default ones
  # (kept for the stages that run this file again).
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra partial_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone "$0" desktop_journeys_partial partial "${partial_journeys[@]}"
fi
