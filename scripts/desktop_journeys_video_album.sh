#!/usr/bin/env bash
# One video becomes an album, as a person does it on a private desktop
# (Xvfb with openbox, the player on the GTK backend) in a network of its
# own, driven from outside with xdotool and read with the accessibility
# reader and screenshots:
#   video_album  a 400-s AAC tone made by ffmpeg and its barred thumbnail,
#                served by nginx on loopback, are what a python3 stand-in
#                extractor program (the "external" one, preferred) answers
#                for a watch page of the stream site; its "zu+https" item,
#                handed over on the command line, plays.
#                The row's context menu, Deridod > "Make album", opens the
#                album maker; its
#                "Search" asks the music catalogue (python3 over TLS with a
#                certificate of a test authority made by openssl, its host
#                mapped to loopback through the plug-in's test network
#                hooks) and lists the one release; a click on it lists its
#                two tracks (180 s and 200 s); "Finish" closes the maker and
#                the playlist then holds the item and its two tracks after
#                it. The item's record holds the sheet (INDEX 01 at 00:00:00
#                and 03:00:00, CR LF lines). The second track, played on the
#                null output, is ffmpeg's decoding of the tone from 180 s on,
#                sample for sample; the album-art manager's front cover of it
#                is the thumbnail without its bars (640x360). The catalogue
#                saw two requests, at least 2 s apart, from 127.0.0.1 alone,
#                and nginx served no other peer.
#
# Run alone: bash scripts/desktop_journeys_video_album.sh (see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

va_release=4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11

# The item: a watch page of the stream site, as the plug-in names it.
va_page="zu+https://www.deridod.test/watch?v=albumtone01"

va_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The tone, the thumbnail and nginx serving them; sets va_http.
va_files_begin() {
  va_dir="$work/album"
  mkdir -p "$va_dir/www" "$va_dir/nginx/temp"
  ffmpeg -v error -f lavfi -i sine=f=440:d=400 -c:a aac "$va_dir/www/tone400.m4a" || return 1
  ffmpeg -v error -f lavfi -i color=c=0x808080:s=640x360 -vf pad=640:480:0:60:color=0x141414 -frames:v 1 \
    "$va_dir/www/thumb.png" || return 1
  # nginx's workers (nobody, for root) read the files.
  chmod 0755 "$work" "$va_dir" "$va_dir/www"
  chmod 0644 "$va_dir/www/"*
  local port user=
  port=$(va_free_port)
  [ "$(id -u)" -ne 0 ] || user="user nobody nogroup;"
  cat > "$va_dir/nginx/nginx.conf" << CONF
$user
pid $va_dir/nginx/nginx.pid;
error_log $va_dir/nginx/error.log;
daemon off;
worker_processes 1;
events { worker_connections 64; }
http {
  log_format peer '\$remote_addr \$request_uri';
  access_log $va_dir/nginx/peers.log peer;
  client_body_temp_path $va_dir/nginx/temp/client_body;
  proxy_temp_path $va_dir/nginx/temp/proxy;
  fastcgi_temp_path $va_dir/nginx/temp/fastcgi;
  uwsgi_temp_path $va_dir/nginx/temp/uwsgi;
  scgi_temp_path $va_dir/nginx/temp/scgi;
  types { audio/mp4 m4a; image/png png; }
  root $va_dir/www;
  server { listen 127.0.0.1:$port; }
}
CONF
  # In the journey's own process group, so that a run stopped from outside
  # stops the peers with it; nginx's master ends its workers.
  nginx -c "$va_dir/nginx/nginx.conf" > "$va_dir/nginx/out" 2>&1 < /dev/null &
  va_nginx_pid=$!
  va_http="http://127.0.0.1:$port"
  until_true 20 bash -c "exec 3<> /dev/tcp/127.0.0.1/$port" 2> /dev/null
}

# The stand-in extractor: the tone's address, its thumbnail, its length.
va_stub() {
  cat > "$va_dir/extractor" << PY
#!/usr/bin/env python3
import json, sys
with open("$va_dir/argv", "ab") as runs:
    runs.write(b"\\0".join(a.encode() for a in sys.argv[1:]) + b"\\n")
if sys.argv[1:] == ["--version"]:
    print("2021.12.17")
else:
    print(json.dumps({"_type": "video", "title": "Animals", "uploader": "Blue Hour", "duration": 400,
                      "thumbnail": "$va_http/thumb.png", "url": "$va_http/tone400.m4a", "ext": "m4a",
                      "acodec": "mp4a.40.2", "vcodec": "none"}))
PY
  chmod +x "$va_dir/extractor"
}

# The music catalogue, its test authority and the player's hooks to it.
va_catalogue_begin() {
  local c="$va_dir/catalogue"
  mkdir -p "$c"
  (
    cd "$c" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=musicmeta.test &&
      printf 'subjectAltName=DNS:musicmeta.test' > ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
  ) > "$c/openssl.out" 2>&1 || return 1
  printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><release-list count=\"1\"><release id=\"$va_release\"><title>Animals</title><date>1977-01-23</date><country>GB</country><artist-credit><name-credit><artist><name>Blue Hour</name></artist></name-credit></artist-credit><medium-list count=\"1\"><medium><format>CD</format><track-list count=\"2\"/></medium></medium-list></release></release-list></metadata>" > "$c/search.xml"
  printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><release id=\"$va_release\"><medium-list count=\"1\"><medium position=\"1\"><track-list count=\"2\"><track position=\"1\"><length>180000</length><recording><title>Pigs</title></recording></track><track position=\"2\"><length>200000</length><recording><title>Dogs</title></recording></track></track-list></medium></medium-list></release></metadata>" > "$c/lookup.xml"
  printf '{"/ws/2/release/": {"body_file": "%s"}, "/ws/2/release/%s": {"body_file": "%s"}}' \
    "$c/search.xml" "$va_release" "$c/lookup.xml" > "$c/routes.json"
  : > "$c/requests.log"
  python3 "$repo/plugins/video/testing/catalogue_peer.py" "$c/routes.json" "$c/requests.log" \
    "$c/server.pem" "$c/server.key" > "$c/port" 2> "$c/server.err" < /dev/null &
  va_catalogue_pid=$!
  until_true 30 test -s "$c/port" || return 1
  export TAM_EXTBIN_PROBE_CONNECT_TO="musicmeta.test:443:127.0.0.1:$(head -n 1 "$c/port")"
  export TAM_EXTBIN_PROBE_CA="$c/ca.pem"
  # The probe's network hooks and the recorder: user components of the
  # profile, built in the release tree beside the program.
  local component
  for component in tam_extbin_probe tam_playback_recorder; do
    mkdir -p "$profile/user-components-x64/$component"
    cp "$repo/build/release/bin/$component.so" "$profile/user-components-x64/$component/"
  done
}

# va_fail NAME WHAT: the journey failed; the plug-in's log, the recorder's
# events and the extractor's runs are kept beside its screen.
va_fail() {
  fail_journey "$1" "$2"
  exit_player
  cp "$va_dir/zu.log" "$work/player-zu.out" 2> /dev/null
  cp "$va_dir/events" "$work/player-events.out" 2> /dev/null
  tr '\0' ' ' < "$va_dir/argv" > "$work/player-argv.out" 2> /dev/null
  va_end
}

va_end() {
  local pid
  for pid in "${va_nginx_pid:-}" "${va_catalogue_pid:-}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  va_nginx_pid= va_catalogue_pid=
}

# The extractor program's path, a setting without a key of its own, into
# the plug-in's component file (the player is not running; it has run once
# with the plug-in).
va_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
va_store_ytdl_path() {
  python3 "$va_scripts/store_extractor_path.py" "$profile/configuration/tam_deridod.so.cfg" "$1"
}

va_events() { cat "$va_dir/events" 2> /dev/null; }
va_has_event() { va_events | grep -q "$1"; }
va_has() { "${reader[@]}" find_showing "$player_pid" "$@" > /dev/null 2>&1; }
va_click() {
  local xy
  xy=$("${reader[@]}" find_showing "$player_pid" "$1" "$2" "$3" 2> /dev/null) || return 1
  xdotool mousemove $xy click 1
}
va_maker() { xdotool search --onlyvisible --name '^Step [12]/2$' 2> /dev/null | head -n 1; }
# va_request LINE: hands the recorder one request.
va_request() {
  printf '%s\n' "$1" > "$va_dir/requests/request.part"
  mv "$va_dir/requests/request.part" "$va_dir/requests/request"
}

# The row's context menu by a right click on it, then each item by name (a
# popup, then its item).
va_row_menu() {
  context_menu "$1" || return 1
  shift
  local item
  for item in "$@"; do
    until_true 5 va_has "*" "menu item" "$item" || until_true 1 va_has "*" menu "$item" || return 1
    if va_has "*" "menu item" "$item"; then
      va_click "*" "menu item" "$item" || return 1
    else
      va_click "*" menu "$item" || return 1
    fi
  done
}

# A second "Make album" raises the open maker and flashes its caption: the
# window manager sees the maker's urgency hint (xprop's spy on its WM_HINTS)
# turn on and off six times, ending off, and no second maker opens.
va_second_opening_flashes() {
  local name=video_album maker hints spy records
  maker=$(va_maker)
  # Off the playlist's first row, whose menu opens it again.
  xdotool windowmove "$maker" 880 420
  wait_for 10 "the maker at 880 420" eval '[ "$(xdotool getwindowgeometry "$maker" 2> /dev/null | sed -n "s/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p" | awk "{ print (\$1 >= 880 && \$2 >= 420) }")" = 1 ]'
  hints="$va_dir/maker-hints"
  xprop -spy -id "$maker" WM_HINTS > "$hints" 2>&1 &
  spy=$!
  until_true 10 grep -q '^WM_HINTS' "$hints" || true
  if ! va_row_menu 1 Deridod "Make album"; then
    kill "$spy"
    va_fail $name "no Deridod > Make album in the row's context menu with the maker open"
    return 1
  fi
  wait_for 10 "the maker's hints to change twelve times" eval 'test "$(grep -c "^WM_HINTS" "$hints")" -ge 13' || true
  # No more changes come within a second: the sleep is what is tested.
  sleep 1
  kill "$spy"
  wait "$spy" 2> /dev/null
  # Each record: 1 when its urgency bit is set.
  records=$(awk '/^WM_HINTS/ { if (n++) printf "%d", u; u = 0 } /urgency hint bit is set/ { u = 1 } END { if (n) printf "%d", u }' "$hints")
  cp "$hints" "$work/player-maker-hints.out"
  if [ "$records" != 0101010101010 ]; then
    va_fail $name "the second opening's caption: the maker's hints read $records (1 urgent), not plain then six flashes ending plain"
    return 1
  fi
  if [ "$(xdotool search --onlyvisible --name '^Step [12]/2$' 2> /dev/null | wc -l)" != 1 ] || [ "$(va_maker)" != "$maker" ]; then
    va_fail $name "the second opening made another maker"
    return 1
  fi
  shot maker-flashed
}

journey_video_album() {
  local name=video_album rows
  exit_player
  if ! va_files_begin || ! va_catalogue_begin; then
    va_fail $name "the servers did not start: $(tail -n 3 "$va_dir/nginx/error.log" "$va_dir/catalogue/openssl.out" "$va_dir/catalogue/server.err" 2> /dev/null)"
    return
  fi
  va_stub
  printf '{"log":{"path":"%s","core":"debug"},"ytdl":{"source":"external","prefer":true},"album_art":{"enable":true,"remove_black_areas":true}}' \
    "$va_dir/zu.log" > "$va_dir/settings.json"
  start_player /zu_load_config "$va_dir/settings.json" || { va_fail $name "the main window did not appear"; return; }
  exit_player
  va_store_ytdl_path "$va_dir/extractor" || { va_fail $name "could not store the extractor's path"; return; }

  # The page plays as the plug-in's item, on the null output.
  sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configStrings (name, value) VALUES
    ('core.output.mode', 'EEEB07DE-C2C8-44C2-985C-C85856D96DA1'),
    ('core.output.device', '5243F9AD-C84F-4723-8194-0788FC021BCC')"
  mkdir -p "$va_dir/requests"
  : > "$va_dir/events"
  export TAMBERLYNE_PLAYBACK_RECORDER="$va_dir/events" TAMBERLYNE_PLAYBACK_REQUESTS="$va_dir/requests"
  start_player "$va_page" || { va_fail $name "the main window did not appear with the page"; return; }
  if ! until_true 60 va_has_event "^on_playback_new_track $va_page\$"; then
    va_fail $name "the page did not play: $(va_events | head -n 5 | paste -sd '|')"
    return
  fi
  # The stand-in ran for the page once, with its address last, after the
  # end of the switches.
  if ! python3 - "$va_dir/argv" "${va_page#zu+}" << 'PY'; then
import sys
runs = [line.split(b"\0") for line in open(sys.argv[1], "rb").read().splitlines()]
pages = [run for run in runs if run != [b"--version"]]
sys.exit(0 if len(pages) == 1 and pages[0][-2:] == [b"--", sys.argv[2].encode()] else 1)
PY
    va_fail $name "the extractor's runs: $(tr '\0' ' ' < "$va_dir/argv" | paste -sd '|')"
    return
  fi
  "$program" /stop > /dev/null 2>&1
  until_true 20 va_has_event '^on_playback_stop' || true
  shot playing

  # The item's "Make album" in its context menu opens the maker; Search,
  # the release, Finish.
  va_row_menu 1 Deridod "Make album" ||
    { va_fail $name "no Deridod > Make album in the row's context menu ($(rows_text))"; return; }
  if ! until_true 30 eval 'test -n "$(va_maker)"'; then
    va_fail $name "no album maker after \"Make album\" ($(rows_text))"
    return
  fi
  until_true 30 va_has "Step 1/2" "push button" Search || { va_fail $name "the maker shows no Search button"; return; }
  shot maker-open
  va_second_opening_flashes || return
  va_click "Step 1/2" "push button" Search
  if ! until_true 30 va_has "Step 1/2" "list item" "Animals*"; then
    va_fail $name "the search listed no release ($("${reader[@]}" tree "$player_pid" "Step 1/2" 2> /dev/null | grep 'list item' | paste -sd ';'))"
    return
  fi
  va_click "Step 1/2" "list item" "Animals*"
  # The tracks list's rows are named by their number.
  if ! until_true 30 va_has "Step 1/2" "list item" 2; then
    va_fail $name "the release listed no tracks ($("${reader[@]}" tree "$player_pid" "Step 1/2" 2> /dev/null | grep 'list item' | paste -sd ';'))"
    return
  fi
  shot maker-tracks
  va_click "Step 1/2" "push button" Finish
  if ! until_true 30 eval 'test -z "$(va_maker)"'; then
    va_fail $name "Finish left the maker open"
    return
  fi
  until_true 10 eval 'test "$("${reader[@]}" rows "$player_pid" 2> /dev/null | wc -l)" -ge 3' || true
  rows=$(rows_text)
  shot finished
  case "$rows" in *Pigs*Dogs*) ;; *)
    va_fail $name "after Finish the playlist shows $rows"
    return
    ;;
  esac

  # The item's record, in the plug-in's metadata cache in the profile,
  # holds the sheet.
  if ! python3 - "$profile" << 'PY'; then
import os, sys
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        try:
            if os.path.getsize(path) > 1 << 20:
                continue
            text = open(path, encoding="utf-8").read()
        except (OSError, UnicodeDecodeError):
            continue
        if "albumtone01" not in text or "CUESHEET" not in text.upper():
            continue
        sheet = text.replace('\\"', '"').replace("\\r", "\r").replace("\\n", "\n")
        for line in ('FILE "CDImage.wav" WAVE\r\n', "TRACK 01 AUDIO\r\n", "INDEX 01 00:00:00\r\n",
                     "TRACK 02 AUDIO\r\n", "INDEX 01 03:00:00\r\n"):
            if line not in sheet:
                sys.exit(path + ": the sheet lacks " + repr(line))
        print("the sheet is in " + path, file=sys.stderr)
        sys.exit(0)
sys.exit("no record holds a sheet")
PY
    va_fail $name "the item's record holds no sheet of the two tracks"
    return
  fi

  # The second track on the null output: ffmpeg's decoding from 180 s on.
  exit_player
  : > "$va_dir/events"
  rm -f "$va_dir/heard.f64"
  TAMBERLYNE_PLAYBACK_SAMPLES="$va_dir/heard.f64" start_player ||
    { va_fail $name "the main window did not appear for the second track"; return; }
  # A double click on the third row plays it.
  row_click 3 1 || { va_fail $name "no third row: $(rows_text)"; return; }
  xdotool click --repeat 2 --delay 80 1
  if ! until_true 400 va_has_event '^on_playback_stop'; then
    va_fail $name "the second track did not play to its end: $(va_events | grep -v time | head -n 5 | paste -sd '|')"
    return
  fi
  ffmpeg -nostdin -v error -ss 180 -i "$va_dir/www/tone400.m4a" -t 200 -f f64le - > "$va_dir/expected.f64"
  if ! python3 - "$va_dir/expected.f64" "$va_dir/heard.f64" << 'PY'; then
import sys
expected, heard = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print("heard %d samples; ffmpeg from 180 s: %d" % (len(heard) // 8, len(expected) // 8), file=sys.stderr)
sys.exit(0 if heard == expected else 1)
PY
    va_fail $name "the second track's samples are not ffmpeg's from 180 s ($(va_events | grep new_track | paste -sd '|'))"
    return
  fi

  # Its front cover, as the album-art manager answers it.
  va_request "cover front.jpg"
  if ! until_true 60 va_has_event '^on_cover front.jpg '; then
    va_fail $name "no answer to the cover request"
    return
  fi
  local size
  size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$va_dir/requests/front.jpg" 2> /dev/null)
  if [ "$size" != "640,360" ]; then
    va_fail $name "the front cover: $(grep '^on_cover' "$va_dir/events") ($size)"
    return
  fi

  # The catalogue's log: two requests, 2 s apart at least, from loopback.
  if ! python3 - "$va_dir/catalogue/requests.log" "$va_release" << 'PY'; then
import sys
lines = [line.split() for line in open(sys.argv[1]) if line.strip()]
ok = (len(lines) == 2 and all(l[0] == "127.0.0.1" for l in lines)
      and lines[0][2].startswith("/ws/2/release/?limit=100&query=")
      and lines[1][2] == "/ws/2/release/%s?inc=recordings" % sys.argv[2]
      and float(lines[1][1]) - float(lines[0][1]) >= 2.0)
sys.exit(0 if ok else 1)
PY
    va_fail $name "the catalogue's log: $(paste -sd '|' "$va_dir/catalogue/requests.log")"
    return
  fi
  if awk '{print $1}' "$va_dir/nginx/peers.log" | grep -qvxF 127.0.0.1; then
    va_fail $name "nginx served another peer: $(sort -u "$va_dir/nginx/peers.log" | paste -sd '|')"
    return
  fi
  exit_player
  va_end
  pass_journey $name "Make album, Search, the release and Finish: $rows; track 2 is ffmpeg's tone from 180 s; its cover 640x360"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  va_here=$(cd "$(dirname "$0")" && pwd)
  if [ -z "${JOURNEYS_STAGE:-}" ] && [ -z "${VIDEO_ALBUM_INSIDE:-}" ]; then
    # Built where the package lists can be read, with the probe whose
    # network hooks the player takes and the recorder; then the whole
    # desktop in a network namespace where only lo exists.
    "$va_here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$0: run.sh could not build the player" >&2
      exit 1
    }
    flock "$va_here/../build/release/.end-to-end-build.lock" \
      cmake --build "$va_here/../build/release" --target tam_extbin_probe tam_playback_recorder > /dev/null || exit 1
    VIDEO_ALBUM_INSIDE=1 exec "$va_here/../plugins/video/testing/netns_run.sh" bash "$0" "$@"
  fi
  . "$va_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-album video_album
fi
