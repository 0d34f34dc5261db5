#!/usr/bin/env bash
# Journeys of the pieces that finish partly built behaviours, on a private
# desktop, driven from outside with xdotool and a desktop settings manager
# and read with pyatspi and screenshots:
#   x_buttons     the mouse's side buttons step through the playlist;
#   dark_scheme   the desktop's theme turning dark turns the open Preferences
#                 window dark, and light again;
#   licence       a component package installed from Preferences shows its
#                 licence, and Accept stages the component.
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

# The player's visible window whose title begins with TITLE. The search
# answers the main window too, so the title read back decides.
partial_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$player_pid" --name "^$1" 2> /dev/null); do
    case $(xdotool getwindowname "$w" 2> /dev/null) in "$1"*) echo "$w" && return 0 ;; esac
  done
  return 1
}

# The Preferences window's colour at a point of its own background.
partial_preferences_colour() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  id=$(partial_window Preferences) || return 1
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

# A click on the centre of the named thing of a frame of the player, found
# through the accessibility tree: FRAME ROLE NAME (shell patterns).
partial_click() {
  local at
  at=$("${reader[@]}" find "$player_pid" "$1" "$2" "$3") || return 1
  xdotool mousemove ${at% *} ${at#* } click 1
}

# A component package with a licence, installed from the Components page of
# Preferences as a person does (Install..., the chooser, the path): the
# licence window shows the package's licence over Preferences; Accept
# stages the component for the next start.
journey_licence() {
  local name=licence package="$work/tam_licence_demo.zip" folder="$work/licence-package" before id text
  rm -rf "$folder" "$package"
  mkdir -p "$folder/components"
  cp "$repo/build/release/bin/components/tam_input_std.so" "$folder/components/tam_licence_demo.so"
  printf 'The licence demo may be played by anyone.\r\n' > "$folder/components/license.txt"
  (cd "$folder" && zip -qr "$package" components)
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  menu f 7 # Preferences
  if ! partial_click Preferences 'tree item' Components; then
    fail_journey $name "Preferences shows no Components page"
    return 1
  fi
  # The page shown after the dialog opened is not in the accessibility
  # tree (the bridge keeps the first page's children), so Install... is
  # clicked where the page lays it out in the dialog.
  id=$(partial_window 'Preferences: Components')
  before=$(visible_windows)
  xdotool mousemove --window "$id" 330 492 click 1
  if ! wait_chooser "$before"; then
    fail_journey $name "Install... showed no chooser"
    return 1
  fi
  chooser_path "$package"
  if ! until_true 10 partial_window 'Licence agreement' > /dev/null; then
    fail_journey $name "no licence window after the package was chosen"
    return 1
  fi
  shot licence-window
  text=$("${reader[@]}" text "$player_pid" 'Licence agreement' 2> /dev/null | paste -sd ' ')
  if [[ $text != *"The licence demo may be played by anyone."* ]]; then
    fail_journey $name "the licence window shows '$text', not the package's licence"
    return 1
  fi
  if ! partial_click 'Licence agreement' 'push button' Accept; then
    fail_journey $name "the licence window has no Accept button"
    return 1
  fi
  if ! until_true 10 bash -c '[ -n "$(find "$0" -type d -name tam_licence_demo)" ]' "$profile"; then
    fail_journey $name "the accepted component was not staged"
    return 1
  fi
  shot licence-accepted
  xdotool key Escape
  exit_player
  pass_journey "$name the package's licence showed over Preferences; Accept staged the component"
}

partial_journeys=(x_buttons dark_scheme licence)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Journeys named on the command line take the place of the default ones
  # (kept for the stages that run this file again).
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra partial_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-partial "${partial_journeys[@]}"
fi
