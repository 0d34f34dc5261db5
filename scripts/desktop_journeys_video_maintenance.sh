#!/usr/bin/env bash
# The video plug-in's managed extractor program as a person gets it from
# the Preferences' Maintenance tab, on a private desktop (Xvfb with openbox,
# the player on the GTK backend) in a network of its own, driven from
# outside with xdotool and read with the accessibility reader and
# screenshots:
#   video_maintenance  with "ytdl.source" "managed" and the location
#                      "github.yt-dlp" (loaded with /zu_load_config),
#                      File > Preferences, Tools, the plug-in's page, its
#                      Maintenance tab: the extractor's row reads its
#                      description; "Check for Updates" in the row's menu
#                      tells of the newer release on a release server over
#                      TLS on loopback (python3, a certificate of a test
#                      authority made by openssl, reached through the
#                      plug-in's test network hooks); "Managed" > "Download"
#                      of an asset its published sums do not list is
#                      refused and nothing is kept or staged; with the sums
#                      corrected, "Download" keeps it waiting, the
#                      Preferences' Apply (and OK to the restart it asks
#                      for) stages it, and the restarted player moves it in:
#                      the plug-in's log says "youtube-dl (managed):
#                      2023.3.5", the row reads it (its description, and
#                      its tip under the pointer), the installed copy is
#                      the served file, and every request the server saw
#                      came from 127.0.0.1.
#   video_maintenance_system
#                      with "ytdl.source" "system" and a stand-in program
#                      first on PATH: the extractor's row reads
#                      "youtube-dl (system): 2023.3.4", and with the
#                      JavaScript member's source "managed.node" its row
#                      reads "JavaScript (managed.node): not available on
#                      this system"; a data-API key
#                      typed into its box reaches the reader only as its
#                      mask, and neither the log nor the export holds it;
#                      on the Network tab, the server box, Tab and 8080
#                      typed into the proxy port light up Apply (its pixels
#                      in the dialog's picture differ from before) and the
#                      page around the boxes stays drawn; after
#                      Apply and a restart the port box reads 8080 and
#                      Help > Deridod > "Copy report" carries it.
#
# Run alone: bash scripts/desktop_journeys_video_maintenance.sh (see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

mt_id=ECE48F4B-AD0F-4AF8-A601-54701C63DC9E
mt_release_path=/repos/yt-dlp/yt-dlp/releases/latest
# What the release offers: a stand-in program that answers "--version".
mt_served='#!/usr/bin/env python3
print("2023.03.05")'

# mt_routes SUMS: the release with the program and a sums file holding SUMS.
mt_routes() {
  python3 - "$mt_server" "$mt_release_path" "$1" << 'PY'
import json, sys
folder, path, sums = sys.argv[1:4]
release = {"tag_name": "2023.03.05", "name": "yt-dlp 2023.03.05", "html_url": "https://dl.releases.invalid/page",
           "assets": [{"name": "yt-dlp", "size": 42, "browser_download_url": "https://dl.releases.invalid/yt-dlp"},
                      {"name": "SHA2-256SUMS", "size": 80, "browser_download_url": "https://dl.releases.invalid/sums"}]}
routes = {path: {"status": 200, "body": json.dumps(release)},
          "/yt-dlp": {"status": 200, "body_file": folder + "/yt-dlp"},
          "/sums": {"status": 200, "body": sums}}
with open(folder + "/routes.part", "w") as out:
    json.dump(routes, out)
PY
  mv "$mt_server/routes.part" "$mt_server/routes.json"
}

# The release server, its test authority and the player's hooks to it.
mt_server_begin() {
  mt_server="$work/release"
  mkdir -p "$mt_server"
  (
    cd "$mt_server" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=api.releases.invalid &&
      printf 'subjectAltName=DNS:api.releases.invalid,DNS:dl.releases.invalid' > ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
  ) > "$mt_server/openssl.out" 2>&1 || return 1
  printf '%s\n' "$mt_served" > "$mt_server/yt-dlp"
  mt_routes "$(printf '%064d  yt-dlp' 0)"
  setsid python3 "$repo/plugins/video/testing/release_peer.py" "$mt_server/routes.json" "$mt_server/requests.log" \
    "$mt_server/server.pem" "$mt_server/server.key" > "$mt_server/port" 2> "$mt_server/server.err" < /dev/null &
  mt_server_pid=$!
  until_true 30 test -s "$mt_server/port" || return 1
  local port
  port=$(head -n 1 "$mt_server/port")
  export TAM_EXTBIN_PROBE_CONNECT_TO="api.releases.invalid:443:127.0.0.1:$port,dl.releases.invalid:443:127.0.0.1:$port"
  export TAM_EXTBIN_PROBE_CA="$mt_server/ca.pem"
  # Only the probe's network hooks are used: a user component of the
  # profile, built in the release tree beside the program.
  mkdir -p "$profile/user-components-x64/tam_extbin_probe"
  cp "$repo/build/release/bin/tam_extbin_probe.so" "$profile/user-components-x64/tam_extbin_probe/"
}
mt_server_end() {
  [ -n "${mt_server_pid:-}" ] && kill -TERM -- "-$mt_server_pid" 2> /dev/null
  wait "$mt_server_pid" 2> /dev/null
  mt_server_pid=
}

mt_tree() { "${reader[@]}" tree "$player_pid" "${1:-*}" 2> /dev/null; }
mt_plugin() { echo "$profile/tam_deridod"; }
mt_cache() { echo "$profile/tam_deridod/cache/managed"; }
# mt_click FRAME ROLE NAME: clicks the middle of the first object on the
# screen that the reader finds so.
mt_click() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "$1" "$2" "$3" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
}
# The player's process that shows a main window now (after a restart, not a
# child of this shell).
mt_restarted_pid() {
  local id
  id=$(xdotool search --onlyvisible --name '^tamberlyne v' 2> /dev/null | head -n 1)
  [ -n "$id" ] && xdotool getwindowpid "$id" 2> /dev/null
}
mt_has() { "${reader[@]}" find_showing "$player_pid" "$@" > /dev/null 2>&1; }

# File > Preferences, Tools, the plug-in's page and its Maintenance tab,
# clicked as a person does; the extractor's row is then on the screen.
mt_open_maintenance() {
  menu f 8
  until_true 20 bash -c '"$0" "$1" frames "$2" | grep -q "^Preferences"' "${reader[@]}" "$player_pid" || return 1
  mt_click Preferences "tree item" Tools || return 1
  # Opens the branch; where it is open already, goes to its first page.
  xdotool key Right
  mt_click Preferences "tree item" Deridod || return 1
  mt_click Preferences "page tab" Maintenance || return 1
  until_true 10 mt_has Preferences "list item" youtube-dl
}
mt_row_description() {
  "${reader[@]}" describe "$player_pid" Preferences "list item" youtube-dl 2> /dev/null | cut -f3
}
# mt_row_menu ITEM...: the extractor row's menu by a right click on the
# row, then each item by name (a popup, then its item).
mt_row_menu() {
  mt_click Preferences "list item" youtube-dl || return 1
  xdotool click 3
  local item
  for item in "$@"; do
    until_true 5 mt_has "*" "menu item" "$item" || until_true 1 mt_has "*" menu "$item" || return 1
    if mt_has "*" "menu item" "$item"; then
      mt_click "*" "menu item" "$item" || return 1
    else
      mt_click "*" menu "$item" || return 1
    fi
  done
}
# mt_answer FRAME TEXT BUTTON: the box titled FRAME whose text matches the
# pattern TEXT is on the screen; its BUTTON is clicked.
mt_answer() {
  until_true 30 mt_has "$1" label "$2" || return 1
  shot "box-$3"
  mt_click "$1" "push button" "$3" && until_true 10 bash -c '! "$0" "$1" find_showing "$2" "$3" label "$4" > /dev/null 2>&1' \
    "${reader[@]}" "$player_pid" "$1" "$2"
}

# mt_information TEXT: the "Information" window shows TEXT; Escape in it
# closes it.
mt_information_text() { "${reader[@]}" text "$player_pid" Information 2> /dev/null; }
mt_information_window() { xdotool search --onlyvisible --name '^Information$' 2> /dev/null | head -n 1; }
mt_information() {
  until_true 30 bash -c '"$0" "$1" text "$2" Information 2> /dev/null | grep -qxF "$3"' \
    "${reader[@]}" "$player_pid" "$1" || return 1
  shot information
  local w
  w=$(mt_information_window)
  [ -n "$w" ] || return 1
  xdotool windowactivate --sync "$w" 2> /dev/null || xdotool windowfocus --sync "$w"
  wait_for 10 "the information window to have the focus" window_active "$w"
  xdotool key Escape
  until_true 10 eval 'test -z "$(mt_information_window)"'
}

journey_video_maintenance() {
  local name=video_maintenance served described cached
  exit_player
  mt_server_begin || {
    fail_journey $name "the release server did not start: $(tail -n 3 "$mt_server/openssl.out" "$mt_server/server.err" 2> /dev/null)"
    mt_server_end
    return
  }
  mt_log="$work/zu.log"
  printf '{"log":{"path":"%s","core":"info"},"ytdl":{"source":"managed","location":"github.yt-dlp"}}' \
    "$mt_log" > "$work/mt-settings.json"
  start_player /zu_load_config "$work/mt-settings.json" || { fail_journey $name "the main window did not appear"; mt_server_end; return; }
  exit_player

  start_player || { fail_journey $name "the main window did not appear at the second start"; mt_server_end; return; }
  if ! mt_open_maintenance; then
    fail_journey $name "no youtube-dl row on the Maintenance tab of File > Preferences, Tools, Deridod ($(mt_tree Preferences | grep -E 'tree item|page tab|list item' | paste -sd ';'))"
    mt_server_end
    return
  fi
  shot maintenance
  described=$(mt_row_description)
  case "$described" in "youtube-dl (managed): "*) ;; *)
    fail_journey $name "the extractor's row reads the description '$described'"
    mt_server_end
    return
    ;;
  esac

  # The check: the newer release is offered; No downloads nothing.
  if ! mt_row_menu "Check for Updates" ||
    ! mt_answer Information "Newer version 2023.03.05 is available on the server*Download it?" No; then
    fail_journey $name "Check for Updates showed no box of the newer version ($(mt_tree | grep -E 'label|push button' | tail -n 8 | paste -sd ';'))"
    mt_server_end
    return
  fi

  # The sums list another digest: refused, nothing kept or staged.
  if ! mt_row_menu Managed Download || ! mt_information "Download: SHA-256 mismatch for yt-dlp"; then
    fail_journey $name "a download the sums do not list was not refused in an Information window ($(mt_information_text | head -n 3 | paste -sd ';'))"
    mt_server_end
    return
  fi
  # The release's record from the check (ID.version) may stay; no package,
  # no part of one, nothing staged.
  cached=$(find "$(mt_cache)" -mindepth 1 ! -name "$mt_id.version" 2> /dev/null | paste -sd ' ')
  if [ -n "$cached" ] || [ -e "$(mt_plugin)/managed/$mt_id" ]; then
    fail_journey $name "the refused download left: $cached $(ls -d "$(mt_plugin)/managed/$mt_id" 2> /dev/null)"
    mt_server_end
    return
  fi

  # Corrected sums, as sha256sum lists the served file: the package waits,
  # and the Preferences' Apply stages it.
  mt_routes "$(cd "$mt_server" && sha256sum yt-dlp)"
  if ! mt_row_menu Managed Download || ! until_true 30 test -f "$(mt_cache)/$mt_id-2023.03.05"; then
    fail_journey $name "the download of a listed asset kept no package ($(find "$(mt_cache)" 2> /dev/null | paste -sd ' '))"
    mt_server_end
    return
  fi
  # No refusal shows within a second of the package: the sleep is what is
  # tested.
  sleep 1
  if [ -n "$(mt_information_window)" ]; then
    fail_journey $name "the listed download was refused: $(mt_information_text | head -n 3 | paste -sd ';')"
    mt_server_end
    return
  fi
  shot downloaded
  # A source's change waits for the next start: the Preferences ask to
  # restart the player, and OK applies, then restarts it.
  if ! mt_click Preferences "push button" Apply ||
    ! mt_answer "tamberlyne Preferences" "Applying these changes requires restarting tamberlyne. Continue?" OK; then
    fail_journey $name "Apply asked nothing of a restart ($(mt_tree | grep -E 'label|push button' | tail -n 6 | paste -sd ';'))"
    mt_server_end
    return
  fi
  served="$(mt_plugin)/managed/$mt_id/yt-dlp"
  if ! until_true 30 bash -c 'test -f "$0" || test -f "$1"' "$(mt_cache)/$mt_id/yt-dlp" "$served"; then
    fail_journey $name "Apply staged nothing ($(find "$(mt_cache)" 2> /dev/null | paste -sd ' '))"
    mt_server_end
    return
  fi
  # The player that was restarted: the old process ends, a new main window
  # comes up.
  local old=$player_pid
  until_true 60 bash -c '! kill -0 "$0" 2> /dev/null' "$old" || {
    fail_journey $name "the player did not end for its restart"
    mt_server_end
    return
  }
  wait "$old" 2> /dev/null
  player_pid=
  until_true 60 eval 'test -n "$(mt_restarted_pid)"' || {
    fail_journey $name "no player came back after the restart"
    mt_server_end
    return
  }
  player_pid=$(mt_restarted_pid)
  main_id=$(main_window)
  # The start moved the copy in before the member ran it.
  if ! cmp -s "$served" "$mt_server/yt-dlp" || [ "$(stat -c %a "$served")" != 700 ] || [ -e "$(mt_cache)/$mt_id" ]; then
    fail_journey $name "the installed copy is not the served file with mode 0700: $(stat -c '%a %s' "$served" 2> /dev/null); staged: $(ls "$(mt_cache)/$mt_id" 2> /dev/null)"
    mt_server_end
    return
  fi
  if ! mt_open_maintenance; then
    fail_journey $name "no youtube-dl row on the Maintenance tab after the restart"
    exit_player
    mt_server_end
    return
  fi
  described=$(mt_row_description)
  # The pointer resting on the row shows the same line in its tip; the
  # pause between its two moves is a hand's.
  local xy tipped=
  xy=$("${reader[@]}" find_showing "$player_pid" Preferences "list item" youtube-dl 2> /dev/null) &&
    xdotool mousemove $(( ${xy% *} - 100 )) ${xy#* } && sleep 0.2 && xdotool mousemove_relative 3 0 &&
    until_true 10 mt_has "*" "tool tip" "youtube-dl (managed): 2023.3.5" && tipped=1
  shot installed
  close_frame Preferences
  # Not a child of this shell: /exit, then its end is waited for by its pid.
  "$program" /exit > /dev/null 2>&1
  until_true 30 bash -c '! kill -0 "$0" 2> /dev/null' "$player_pid"
  player_pid=
  mt_server_end
  if [ "$described" != "youtube-dl (managed): 2023.3.5" ]; then
    fail_journey $name "after the restart the extractor's row reads '$described'"
    return
  fi
  if [ -z "$tipped" ]; then
    fail_journey $name "the pointer on the extractor's row showed no tip 'youtube-dl (managed): 2023.3.5'"
    return
  fi
  if ! grep -qF "youtube-dl (managed): 2023.3.5" "$mt_log"; then
    fail_journey $name "the plug-in's log lacks 'youtube-dl (managed): 2023.3.5': $(grep -i 'youtube-dl' "$mt_log" | head -n 3 | paste -sd '|')"
    return
  fi
  if grep -qv '^127\.0\.0\.1 ' "$mt_server/requests.log" || ! grep -q " $mt_release_path\$" "$mt_server/requests.log"; then
    fail_journey $name "the release server's log: $(paste -sd '|' "$mt_server/requests.log")"
    return
  fi
  pass_journey $name "Check for Updates offered 2023.03.05; an unlisted asset was refused, nothing kept; the listed one, applied, runs after the restart: '$described'; $(wc -l < "$mt_server/requests.log") requests, all from 127.0.0.1"
}

# The part of the picture PNG (of the window WINDOW) that the object of the
# Preferences with ROLE and NAME covers on the screen, as a PNG in OUT.
mt_crop() {
  local png=$1 window=$2 role=$3 label=$4 out=$5 box wx wy x y w h
  box=$("${reader[@]}" describe "$player_pid" Preferences "$role" "$label" 2> /dev/null | cut -f2) || return 1
  read -r x y w h <<< "$box"
  [ -n "$h" ] && [ "$w" -gt 0 ] && [ "$h" -gt 0 ] || return 1
  wx=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')
  wy=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left Y: *//p')
  convert "$png" -crop "${w}x${h}+$((x - wx))+$((y - wy))" +repage "$out"
}
# mt_entry NAME: the Preferences' text box NAME as a reader gets it, its
# name and its text, one a line.
mt_entry() { "${reader[@]}" read "$player_pid" Preferences text "$1" 2> /dev/null; }
# mt_leaks TEXT: TEXT holds a byte of the data-API key.
mt_leaks() { [ -n "$1" ] && [ "${1//[$mt_key]/}" != "$1" ]; }
# The Preferences dialog's own X window: the active one, just clicked in.
mt_preferences_window() {
  local id
  id=$(xdotool getactivewindow 2> /dev/null) || return 1
  case "$(xdotool getwindowname "$id" 2> /dev/null)" in *Preferences*) echo "$id" ;; *) return 1 ;; esac
}

# Only digits, none of which the key box's label "Deridod API key:" holds.
mt_key=7305916248

# The extractor program found on the system, the data-API key as a reader
# meets it, and the proxy port: typed, Apply lit up in the dialog's
# picture, applied, there again after a restart and in the settings export.
journey_video_maintenance_system() {
  local name=video_maintenance_system described entry prefs before after port report
  exit_player
  # The first folder of PATH holds the extractor program the system offers.
  mkdir -p "$work/system-bin"
  printf '#!/usr/bin/env python3\nprint("2023.03.04")\n' > "$work/system-bin/yt-dlp"
  chmod 755 "$work/system-bin/yt-dlp"
  local -x PATH="$work/system-bin:$PATH"
  mt_log="$work/zu-system.log"
  printf '{"log":{"path":"%s","core":"debug"},"ytdl":{"source":"system"},"js":{"source":"managed.node"},"net":{"proxy":{"type":"HTTP","server":"proxy.invalid"}}}' \
    "$mt_log" > "$work/mt-system-settings.json"
  start_player /zu_load_config "$work/mt-system-settings.json" || { fail_journey $name "the main window did not appear"; return; }
  exit_player
  start_player || { fail_journey $name "the main window did not appear at the second start"; return; }
  if ! mt_open_maintenance; then
    fail_journey $name "no youtube-dl row on the Maintenance tab ($(mt_tree Preferences | grep -E 'tree item|page tab|list item' | paste -sd ';'))"
    exit_player
    return
  fi
  described=$(mt_row_description)
  if [ "$described" != "youtube-dl (system): 2023.3.4" ]; then
    fail_journey $name "the extractor's row reads the description '$described'"
    exit_player
    return
  fi
  # A source this system cannot have is named so in its row.
  local js
  js=$("${reader[@]}" describe "$player_pid" Preferences "list item" JavaScript 2> /dev/null | cut -f3)
  if [ "$js" != "JavaScript (managed.node): not available on this system" ]; then
    fail_journey $name "the JavaScript row reads the description '$js'"
    exit_player
    return
  fi

  # The key typed into its box: the reader gets no byte of it, neither
  # from the box's text nor from its name; Apply logs none.
  if ! mt_click Preferences text "Deridod API key:"; then
    fail_journey $name "no key box on the Maintenance tab"
    exit_player
    return
  fi
  xdotool type --delay 30 "$mt_key"
  mt_key_typed() { local t; t=$(mt_entry "Deridod API key:" | sed -n 2p); [ "${#t}" -ge "${#mt_key}" ]; }
  wait_for 10 "the key box to hold as many characters as the key" mt_key_typed
  entry=$(mt_entry "Deridod API key:")
  shot key-typed
  if [ -z "$entry" ] || mt_leaks "$entry"; then
    fail_journey $name "the reader read the key box as '$(echo "$entry" | paste -sd '|')'"
    exit_player
    return
  fi
  mt_click Preferences "push button" Apply || { fail_journey $name "no Apply button"; exit_player; return; }
  # The log takes no key within half a second of Apply: the sleep is what
  # is tested.
  sleep 0.5
  if grep -qF "$mt_key" "$mt_log" 2> /dev/null; then
    fail_journey $name "the plug-in's log holds the key after Apply"
    exit_player
    return
  fi

  # The port typed as a person does (the server box, Tab, the port): the
  # Apply button's pixels in the dialog's picture change.
  if ! mt_click Preferences "page tab" Network || ! until_true 10 mt_has Preferences text "Port:"; then
    fail_journey $name "no port box on the Network tab ($(mt_tree Preferences | grep -E 'page tab|text' | paste -sd ';'))"
    exit_player
    return
  fi
  if ! prefs=$(mt_preferences_window); then
    fail_journey $name "the active window is not the Preferences: '$(xdotool getactivewindow getwindowname 2> /dev/null)'"
    exit_player
    return
  fi
  before="$shots/pass$pass-network-before.png"
  after="$shots/pass$pass-network-after.png"
  import -window "$prefs" "$before"
  mt_click Preferences text "Server:" || { fail_journey $name "no server box"; exit_player; return; }
  xdotool key Tab End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 30 8080
  wait_for 10 "the port box to read 8080" eval '[ "$(mt_entry "Port:" | sed -n 2p)" = 8080 ]'
  # The Apply button is drawn anew a moment after the box changed.
  mt_apply_drawn() {
    import -window "$prefs" "$after" &&
      mt_crop "$before" "$prefs" "push button" Apply "$work/apply-before.png" &&
      mt_crop "$after" "$prefs" "push button" Apply "$work/apply-after.png" &&
      ! cmp -s <(convert "$work/apply-before.png" rgb:-) <(convert "$work/apply-after.png" rgb:-)
  }
  wait_for 10 "the Apply button drawn anew" mt_apply_drawn
  port=$(mt_entry "Port:" | sed -n 2p)
  if [ "$port" != 8080 ]; then
    fail_journey $name "the port box reads '$port' after typing 8080"
    exit_player
    return
  fi
  if ! mt_crop "$before" "$prefs" "push button" Apply "$work/apply-before.png" ||
    ! mt_crop "$after" "$prefs" "push button" Apply "$work/apply-after.png"; then
    fail_journey $name "the Apply button was not found in the dialog's picture"
    exit_player
    return
  fi
  if cmp -s <(convert "$work/apply-before.png" rgb:-) <(convert "$work/apply-after.png" rgb:-); then
    fail_journey $name "the Apply button looks the same before and after the port was typed ($after)"
    exit_player
    return
  fi
  # The page stays drawn around the boxes that were typed in: its label
  # beside them has ink.
  if ! mt_crop "$after" "$prefs" label "Port:" "$work/port-label.png" ||
    [ "$(convert "$work/port-label.png" -format %k info:)" -lt 2 ]; then
    fail_journey $name "the label 'Port:' is not drawn after the typing ($after)"
    exit_player
    return
  fi
  mt_click Preferences "push button" Apply || { fail_journey $name "no Apply button on the Network tab"; exit_player; return; }
  close_frame Preferences
  exit_player

  # After the restart: the tab shows 8080, the export carries it and not
  # the key, and the key box still gives a reader none of it.
  start_player || { fail_journey $name "the main window did not appear after the restart"; return; }
  if ! mt_open_maintenance; then
    fail_journey $name "no Maintenance tab after the restart"
    exit_player
    return
  fi
  entry=$(mt_entry "Deridod API key:")
  if [ -z "$entry" ] || mt_leaks "$entry"; then
    fail_journey $name "after the restart the reader read the key box as '$(echo "$entry" | paste -sd '|')'"
    exit_player
    return
  fi
  mt_click Preferences "page tab" Network && until_true 10 mt_has Preferences text "Port:"
  port=$(mt_entry "Port:" | sed -n 2p)
  shot network-restarted
  close_frame Preferences
  if [ "$port" != 8080 ]; then
    fail_journey $name "after the restart the port box reads '$port'"
    exit_player
    return
  fi
  focus_main
  if mt_click "*" menu "*Help" && mt_click "*" menu "*Deridod" && mt_click "*" "menu item" "Copy report"; then
    until_true 10 bash -c 'xclip -o -selection clipboard 2> /dev/null | grep -q .'
    report=$(xclip -o -selection clipboard 2> /dev/null | tr -d '\r')
  fi
  exit_player
  if ! grep -qE '^ *port: 8080$' <<< "$report"; then
    fail_journey $name "the settings export lacks the port 8080: $(grep -E -B2 'port' <<< "$report" | paste -sd '|')"
    return
  fi
  if grep -qF "$mt_key" <<< "$report" || grep -qF "$mt_key" "$mt_log"; then
    fail_journey $name "the key is in the settings export or the log"
    return
  fi
  pass_journey $name "the row reads '$described', the JavaScript row '$js'; the key box gave the reader '$(echo "$entry" | paste -sd '|')'; Apply lit up when the port was typed; after the restart the port reads $port and the export carries it"
}

video_maintenance_journeys=(video_maintenance video_maintenance_system)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  mt_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_MT_INSIDE:-}" ]; then
    # Built where the package lists can be read, with the probe whose
    # network hooks the player takes; then the whole desktop in a network
    # namespace where only lo exists.
    "$mt_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$mt_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$mt_here/../build/release" --target tam_extbin_probe > /dev/null || exit 1
    VIDEO_MT_INSIDE=1 exec "$mt_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_maintenance_journeys <<< "$JOURNEYS_ONLY"
  . "$mt_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-maintenance "${video_maintenance_journeys[@]}"
fi
