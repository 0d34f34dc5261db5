#!/usr/bin/env bash
# Journeys of the pieces that finish partly built behaviours, on a private
# desktop, driven from outside with xdotool and a desktop settings manager
# and read with pyatspi and screenshots:
#   x_buttons     the mouse's side buttons step through the playlist;
#   dark_scheme   the desktop's theme turning dark turns the open Preferences
#                 window dark, and light again;
#   licence       a component package installed from Preferences shows its
#                 licence, and Accept stages the component;
#   minimize      the Minimize button of a long tag clean-up's progress
#                 window minimizes the main window; activating the main
#                 window gives it back where it stood;
#   menu_descriptions
#                 Skip this version, on an offer of the update service (a
#                 stand-in on loopback), says what it does in the main
#                 window's status bar while the pointer is on it.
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
  for w in $(xdotool search --all --onlyvisible --pid "$player_pid" --name "^$1" 2> /dev/null); do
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
  menu f 8 # Preferences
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
  menu f 8 # Preferences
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

# A click at X Y of the player's window whose title begins with TITLE; fails
# while there is none (or it went before the click).
partial_click_at() {
  local id
  id=$(partial_window "$1") && xdotool mousemove --window "$id" "$2" "$3" click 1 2> /dev/null
}

# Whether the X window is iconified (its WM_STATE says Iconic).
partial_iconic() { xprop -id "$1" WM_STATE 2> /dev/null | grep -q 'window state: Iconic'; }
# Where the X window stands on the screen and its size: X Y WIDTH HEIGHT.
partial_place() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
# Whether the window's frame lies at X Y (its client's place as the window
# manager reports it, at least there).
partial_at() { # ID X Y
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "$X" -ge "$2" ] && [ "$Y" -ge "$3" ]
}
partial_shown() { xprop -id "$1" WM_STATE 2> /dev/null | grep -q 'window state: Normal'; }

# Tags of many files cleaned up from the playlist's context menu: the
# progress window's Minimize button minimizes the main window, and
# activating the main window again (as a task bar does) gives it back
# where it stood.
journey_minimize() {
  local name=minimize i files=()
  tone "$music/minimize-0.flac" 330 20 "Minimize"
  for i in $(seq 1 399); do
    cp "$music/minimize-0.flac" "$music/minimize-$i.flac"
  done
  for i in $(seq 0 399); do files+=("$music/minimize-$i.flac"); done
  exit_player
  if ! start_player "${files[@]}"; then
    fail_journey $name "no main window"
    return 1
  fi
  until_true 20 bash -c '[ "$("$0" "$1" rows "$2" | wc -l)" -ge 10 ]' "${reader[@]}" "$player_pid"
  # Stopped first: the selection follows the track playing, which would
  # take it back to one row. Then every row selected; the right click on a
  # selected row keeps them.
  playerctl -p tamberlyne stop 2> /dev/null
  until_true 5 bash -c '[ "$(playerctl -p tamberlyne status 2> /dev/null)" = Stopped ]'
  row_click 1 1 || { fail_journey $name "no playlist row to click"; return 1; }
  focus_main
  local popups
  popups=$(player_popups)
  xdotool key ctrl+a
  row_click 1 3
  wait_for 10 "the rows' context menu" popup_opened "$popups"
  if ! partial_click '*' 'menu item' 'Clean up tags...'; then
    fail_journey $name "the context menu has no Clean up tags..."
    xdotool key Escape
    return 1
  fi
  if ! partial_click 'Clean up tags' 'push button' Run; then
    fail_journey $name "the Clean up tags window has no Run button"
    return 1
  fi
  # The progress window is not on the accessibility bus, so Minimize is
  # clicked where the window lays it out.
  if ! until_true 10 partial_window 'Cleaning up tags' > /dev/null; then
    fail_journey $name "no progress window"
    return 1
  fi
  shot minimize-progress
  local before_place after_place
  before_place=$(partial_place "$main_id")
  if ! partial_click_at 'Cleaning up tags' 250 80; then
    fail_journey $name "the progress window went before its Minimize button was clicked"
    return 1
  fi
  if ! until_true 5 partial_iconic "$main_id"; then
    fail_journey $name "the main window was not minimized ($(xprop -id "$main_id" WM_STATE | paste -sd ' '))"
    return 1
  fi
  shot minimize-minimized
  xdotool windowactivate "$main_id" 2> /dev/null
  if ! until_true 5 partial_shown "$main_id"; then
    fail_journey $name "activating the main window did not restore it ($(xprop -id "$main_id" WM_STATE | paste -sd ' '))"
    return 1
  fi
  # The window manager draws the frame's way back from the icon first: the
  # window is back once it lies where it was.
  wait_for 10 "the main window back at $before_place" eval '[ "$(partial_place "$main_id")" = "$before_place" ]'
  shot minimize-restored
  after_place=$(partial_place "$main_id")
  if [ "$after_place" != "$before_place" ]; then
    fail_journey $name "the main window came back at $after_place, not at $before_place where it was"
    return 1
  fi
  exit_player
  pass_journey "$name Minimize of the progress window minimized the main window; activating it gave it back at $after_place"
}

# A setting of the profile's store, written while the player is not
# running: NAME VALUE (a VALUE without single quotes).
partial_setting() {
  sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('$1', '$2');"
}
partial_setting_drop() {
  sqlite3 "$profile/config.sqlite" "DELETE FROM configStrings WHERE name = '$1';"
}

# The main window's status bar text, as the accessibility bus reads it.
partial_status_text() {
  "${reader[@]}" tree "$player_pid" 'tamberlyne v' 2> /dev/null | sed -n "s/^ *status bar '\(.*\)'$/\1/p" | head -n 1
}
partial_status_is() { [ "$(partial_status_text)" = "$1" ]; }
partial_status_is_not() { [ "$(partial_status_text)" != "$1" ]; }

# Get updates on the Components page asks a stand-in of the update service
# on loopback (HTTPS with a certificate the player is told to trust, its
# replies signed with a key the profile's settings name), which offers a
# new version of Playback Statistics; in the Available updates window a
# right click on the offer shows Skip this version, and while the pointer
# is on it the main window's status bar says what it does. Once chosen,
# the next Get updates finds nothing to offer.
journey_menu_descriptions() {
  local name=menu_descriptions keys="$work/update-service" port id at
  local description="Tick to not be asked to install this version again."
  rm -rf "$keys"
  mkdir -p "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -days 2 -keyout "$keys/server.key" -out "$keys/server.pem" 2> /dev/null
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$keys/signing.pem" 2> /dev/null
  openssl pkey -in "$keys/signing.pem" -pubout -out "$keys/public.pem" 2> /dev/null
  printf 'tam_playcount\tPlayback Statistics\t3.1.10\t3.2\t2027-01-01\t/components/playcount\tThe maintainers\t%s\n' \
    "$(printf '* Reads more files\n' | base64 -w 0)" > "$keys/reply.txt"
  exit_player
  if [ ! -f "$profile/config.sqlite" ]; then
    start_player && exit_player
  fi
  coproc partial_service { exec /usr/bin/python3 "$partial_here/update_service_peer.py" "$keys/server.pem" \
    "$keys/server.key" "$keys/signing.pem" "$keys/reply.txt" 2>&1; }
  read -r -t 10 port <&"${partial_service[0]}"
  if ! [[ $port =~ ^[0-9]+$ ]]; then
    fail_journey $name "the update service did not start: $port"
    partial_menu_descriptions_end
    return 1
  fi
  # Only components the user installed are offered updates: Playback
  # Statistics goes from a copy of the program's folder to the profile, as
  # though the user had installed it.
  local program="$work/update-program/tamberlyne" own="$profile/user-components-x64/tam_playcount"
  rm -rf "$work/update-program"
  cp -r "$repo/build/release/bin" "$work/update-program"
  mkdir -p "$own"
  mv "$work/update-program/components/tam_playcount.so" "$own/"
  partial_setting core.webServices.host "localhost:$port"
  partial_setting core.webServices.publicKey "$(cat "$keys/public.pem")"
  if ! SSL_CERT_FILE=$keys/server.pem start_player; then
    fail_journey $name "no main window"
    partial_menu_descriptions_end
    return 1
  fi
  menu f 8 # Preferences
  if ! partial_click Preferences 'tree item' Components; then
    fail_journey $name "Preferences shows no Components page"
    partial_menu_descriptions_end
    return 1
  fi
  # Moved aside, as a person would, so that the main window's status bar
  # shows beside it; Get updates is clicked where the page lays it out
  # (the page shown after the dialog opened is not in the accessibility
  # tree).
  id=$(partial_window 'Preferences: Components')
  xdotool windowmove --sync "$id" 960 100
  wait_for 10 "the Components window at 960 100" partial_at "$id" 960 100
  xdotool mousemove --window "$id" 792 492 click 1
  if ! until_true 15 partial_window 'Available updates found' > /dev/null; then
    fail_journey $name "Get updates showed no Available updates window ($("${reader[@]}" text "$player_pid" Information 2> /dev/null))"
    partial_menu_descriptions_end
    return 1
  fi
  at=$("${reader[@]}" find "$player_pid" 'Available updates found' 'list item' 'Playback Statistics')
  if [ -z "$at" ]; then
    fail_journey $name "the Available updates window does not list Playback Statistics"
    partial_menu_descriptions_end
    return 1
  fi
  xdotool mousemove ${at% *} ${at#* } click 3
  if ! at=$(until_true 5 "${reader[@]}" find "$player_pid" '*' 'menu item' 'Skip this version' > /dev/null &&
    "${reader[@]}" find "$player_pid" '*' 'menu item' 'Skip this version'); then
    fail_journey $name "a right click on the offer showed no Skip this version"
    xdotool key Escape
    partial_menu_descriptions_end
    return 1
  fi
  xdotool mousemove ${at% *} ${at#* }
  if ! until_true 5 partial_status_is "$description"; then
    fail_journey $name "with the pointer on Skip this version the status bar says '$(partial_status_text)'"
    xdotool key Escape
    partial_menu_descriptions_end
    return 1
  fi
  shot menu-description
  xdotool click 1
  if ! until_true 5 partial_status_is_not "$description"; then
    fail_journey $name "the description stayed in the status bar after the menu closed: '$(partial_status_text)'"
    partial_menu_descriptions_end
    return 1
  fi
  shot menu-description-skipped
  # The skipped version is offered no more.
  if ! partial_click 'Available updates found' 'push button' Close; then
    fail_journey $name "the Available updates window has no Close button"
    partial_menu_descriptions_end
    return 1
  fi
  wait_for 5 "the Available updates window to close" bash -c '! xdotool search --onlyvisible --name "^Available updates found" > /dev/null'
  xdotool mousemove --window "$id" 792 492 click 1
  if ! until_true 15 bash -c '"$0" "$1" text "$2" Information 2> /dev/null | tr -d "\r" | grep -qxF "$3"' \
    "${reader[@]}" "$player_pid" "No updates are available at this time."; then
    fail_journey $name "after Skip this version Get updates says '$("${reader[@]}" text "$player_pid" Information 2> /dev/null)'"
    partial_menu_descriptions_end
    return 1
  fi
  partial_menu_descriptions_end
  pass_journey "$name Skip this version showed '$description' in the status bar while the pointer was on it; once chosen, the version was offered no more"
}
# Closes the windows and the service of that journey and gives Playback
# Statistics back to the program's folder.
partial_menu_descriptions_end() {
  exit_player
  if [ -n "${partial_service_PID:-}" ]; then
    kill "$partial_service_PID" 2> /dev/null
    wait "$partial_service_PID" 2> /dev/null
  fi
  partial_setting_drop core.webServices.host
  partial_setting_drop core.webServices.publicKey
  rm -rf "$profile/user-components-x64/tam_playcount" "$work/update-program"
}

partial_journeys=(x_buttons dark_scheme licence minimize menu_descriptions)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Journeys named on the command line take the place of the default ones
  # (kept for the stages that run this file again).
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra partial_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-partial "${partial_journeys[@]}"
fi
