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
#                      corrected, "Download" and the Preferences' Apply
#                      stage it, and after /exit the next start moves it in:
#                      the plug-in's log says "youtube-dl (managed):
#                      2023.3.5", the row reads it, the installed copy is
#                      the served file, and every request the server saw
#                      came from 127.0.0.1.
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

mt_crash_log() { cat "$profile/crash reports/crash.log" 2> /dev/null; }
mt_tree() { "${reader[@]}" tree "$player_pid" "${1:-*}" 2> /dev/null; }

journey_video_maintenance() {
  local name=video_maintenance
  exit_player
  mt_server_begin || { fail_journey $name "the release server did not start: $(tail -n 3 "$mt_server/"*.out "$mt_server/server.err" 2> /dev/null)"; return; }
  mt_log="$work/zu.log"
  printf '{"log":{"path":"%s","core":"info"},"ytdl":{"source":"managed","location":"github.yt-dlp"}}' "$mt_log" > "$work/mt-settings.json"
  start_player /zu_load_config "$work/mt-settings.json" || { fail_journey $name "the main window did not appear"; mt_server_end; return; }
  exit_player
  start_player || { fail_journey $name "the main window did not appear at the second start"; mt_server_end; return; }
  menu f 8
  until_true 20 bash -c '"$0" "$1" frames "$2" | grep -q "^Preferences"' "${reader[@]}" "$player_pid" || {
    fail_journey $name "File > Preferences opened no Preferences window"
    mt_server_end
    return
  }
  shot prefs
  local xy
  xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" Tools) && xdotool mousemove $xy click 1
  sleep 0.5
  xdotool key Right
  sleep 0.5
  mt_tree Preferences > "$work/tree-tools.txt"
  xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" Deridod) && xdotool mousemove $xy click 1
  sleep 1
  shot deridod
  mt_tree Preferences > "$work/tree-deridod.txt"
  xy=$("${reader[@]}" find "$player_pid" Preferences "page tab" Maintenance) && xdotool mousemove $xy click 1
  sleep 1
  shot maintenance
  mt_tree Preferences > "$work/tree-maint.txt"
  "${reader[@]}" describe "$player_pid" Preferences "list item" "youtube-dl" > "$work/tree-describe.txt" 2>&1
  xy=$("${reader[@]}" find "$player_pid" Preferences "list item" "youtube-dl") && xdotool mousemove $xy click 1 && sleep 0.3 && xdotool click 3
  sleep 1
  shot rowmenu
  mt_tree > "$work/tree-rowmenu.txt"
  xy=$("${reader[@]}" find_showing "$player_pid" "*" "menu item" "Check for Updates" 2> "$work/tree-err.txt"); echo "xy=$xy" >> "$work/tree-err.txt"; "${reader[@]}" describe "$player_pid" "*" "menu item" "Check for Updates" >> "$work/tree-err.txt" 2>&1; [ -n "$xy" ] && xdotool mousemove $xy click 1
  if [ -n "${MT_DEBUG:-}" ]; then
    printf 'export DISPLAY=%s DBUS_SESSION_BUS_ADDRESS=%q player_pid=%s work=%s\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" "$player_pid" "$work" > /tmp/h155mt-x/env
    sleep 400
  fi
  sleep 8
  shot check
  cp "$mt_server/requests.log" "$work/tree-requests.txt"
  mt_tree > "$work/tree-check.txt"
  "${reader[@]}" frames "$player_pid" > "$work/tree-frames.txt"
  mkdir -p /tmp/h155mt-x && cp "$work"/tree-*.txt /tmp/h155mt-x/; mt_crash_log > /tmp/h155mt-x/crash.txt
  fail_journey $name "exploring"
  mt_server_end
}

video_maintenance_journeys=(video_maintenance)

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
