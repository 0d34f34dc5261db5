#!/usr/bin/env bash
# Network playback end to end: the player started through run.sh plays
# songs from servers that this script starts on free ports of 127.0.0.1, in
# its temporary folder and with its own configuration files - nginx (HTTP,
# HTTPS with a certificate made here, Basic authentication, an M3U8 list of
# URLs), vsftpd (FTP, and FTP with explicit TLS), lighttpd (WebDAV) and
# smbd (a share with a user made for this run) - and from ZIP archives,
# decoded by the ffmpeg component; addresses without an extension (a mount
# sent as audio/mpeg, a redirect to an MP3, a WAV) play by their content
# type, and the player holds no connection of its own beside ffmpeg's;
# MP3 and Ogg stations of icecast2, played on a private PulseAudio server,
# tell each new title on standard error; a stream site's page, resolved by a
# stand-in extractor program, plays its loopback tone sample for sample. Each
# song must play to its end as the recorder component sees it; a ZIP with a damaged entry gives one error
# report and plays nothing. A server whose program is missing is skipped
# with a message; so are vsftpd and smbd when not run as root.
#
# usage: network_blackbox.sh [servers | radio]: only the cases of the file
# servers and the stream site, or only the stations; both by default. The
# two halves take about as long, each in a folder and profile of its own, so
# they can run side by side.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
part=${1:-all}
case "$part" in
  all | servers | radio) ;;
  *) echo "usage: $0 [servers | radio]" >&2; exit 2 ;;
esac
bb_begin network
# runs PART: whether this run plays the cases of that half.
runs() { [ "$part" = all ] || [ "$part" = "$1" ]; }

"$repo/run.sh" /dump-version v.txt > "$work/player.out" 2>&1 || fail "run.sh /dump-version failed"
bb_install_recorder
# The servers' own users read the served files through this folder.
chmod 0755 "$work"

sox -n -r 44100 -c 2 -b 16 song.flac synth 1.5 sine 440
sox -n -r 44100 -c 2 -b 16 other.flac synth 1.5 sine 660
sox -n -r 44100 -c 2 -b 16 song.wav synth 1.5 sine 550
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1.5 -ac 2 sine440.mp3
www="$work/www"
mkdir -p "$www/private"
cp song.flac other.flac song.wav sine440.mp3 "$www/"
cp song.flac "$www/private/"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_answers() {
  (exec 3<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# accepts_on NAME PORT...: waits until the peer last spawned accepts on
# every port; false when it ended first.
accepts_on() {
  local name=$1 port waited=0
  shift
  for port in "$@"; do
    until port_answers "$port"; do
      kill -0 "$bb_pid" 2>/dev/null || return 1
      [ "$waited" -lt 200 ] || fail "$name did not open port $port"
      sleep 0.05
      waited=$((waited + 1))
    done
  done
}

# start_peer NAME COUNT CONFIGURE COMMAND...: takes COUNT free ports into
# the array `ports`, lets the function CONFIGURE write the peer's
# configuration for them (given the attempt's number), starts COMMAND
# (output in $work/NAME.out) and waits until it accepts on every port. When
# the peer ends before that (another process took a port meanwhile), new
# ports are tried.
start_peer() {
  local name=$1 count=$2 configure=$3 attempt i
  shift 3
  for attempt in 1 2 3; do
    ports=()
    for ((i = 0; i < count; i++)); do
      ports+=("$(free_port)")
    done
    "$configure" "$attempt"
    bb_spawn "$work/$name.out" "$@"
    accepts_on "$name" "${ports[@]}" && return 0
    bb_stop_group "$bb_pid"
  done
  cat "$work/$name.out" >&2 2>/dev/null || true
  fail "$name did not start"
}

have() {
  local program
  for program in "$@"; do
    if ! command -v "$program" >/dev/null && ! [ -x "/usr/sbin/$program" ]; then
      echo "$bb_name: skipped the $1 cases: $program is not installed"
      return 1
    fi
  done
}

needs_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  echo "$bb_name: skipped the $1 cases: they need root"
  return 1
}

# A certificate for 127.0.0.1, made for this run.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
chmod 0644 "$work/server.key"

# The player checks no certificate of 127.0.0.1 from now on. The store's
# tables exist once the player has run with a song.
trust_loopback() {
  sqlite3 "$profile/config.sqlite" \
    "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('network.https.domainWhiteList', '127.0.0.1')"
}

# Plays ARGUMENT and checks that each LOCATION played to its end in turn:
# the recorder's events, and the crash log's lines of this run, which must
# hold no playback error (a track that fails to open still gives a second of
# silence and an end of playback) and no password given in a URL (it shows
# ffmpeg's command line too).
play_case() {
  local argument=$1 location expected=("on_playback_starting 1") before log
  shift
  for location in "$@"; do
    expected+=("on_playback_new_track $location" "on_playback_time 1")
  done
  expected+=("on_playback_stop 1")
  before=$( (cat "$crash_log" 2>/dev/null || true) | wc -l)
  bb_start_player "$argument"
  bb_wait_event '^on_playback_stop' "$argument"
  bb_expect_events "$argument" "${expected[@]}"
  bb_exit_player "$argument"
  log=$(tail -n +"$((before + 1))" "$crash_log")
  ! grep -qE '^(Unable to open item for playback|Decoding failure|Unable to continue decoding)' <<<"$log" ||
    fail "a playback error ($argument)"
  ! grep -qF ":pw@" <<<"$log" || fail "a password reached the crash log ($argument)"
  ! grep -qF ":pw@" "$work/player.out" || fail "a password reached the player's output ($argument)"
  echo "$bb_name: played $argument"
}

nginx_config() {
  local dir="$work/nginx" user=
  [ "$(id -u)" -ne 0 ] || user="user nobody nogroup;"
  cat > "$dir/nginx.conf" <<CONF
$user
pid $dir/nginx.pid;
error_log $dir/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  log_format agent '\$request_uri \$http_user_agent';
  log_format peer '\$remote_addr';
  access_log $dir/access.log agent;
  access_log $dir/peers.log peer;
  client_body_temp_path $dir/temp/client_body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { audio/flac flac; audio/mpeg mp3; audio/x-mpegurl m3u8; audio/mp4 m4a; }
  root $www;
  server {
    listen 127.0.0.1:${ports[0]};
    # Addresses without an extension: a station's mount, a redirect, a WAV.
    location = /live {
      default_type audio/mpeg;
      alias $www/sine440.mp3;
    }
    location = /redirmp3 { return 302 /sine440.mp3; }
    location = /noextwav {
      default_type audio/wav;
      alias $www/song.wav;
    }
    # A stream site's page.
    location = /watch { default_type text/html; }
    location /private/ {
      auth_basic "tamberlyne";
      auth_basic_user_file $dir/htpasswd;
    }
  }
  server {
    listen 127.0.0.1:${ports[1]} ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
  }
}
CONF
}

# A page of a stream site, resolved by an outside extractor program: a
# python3 stand-in, set as the "external" program and preferred, answers
# every page with the title "T", the uploader "U" and the address of an AAC
# tone on the loopback server, and writes down each run's arguments. The
# page's address, handed over on the command line, becomes one entry, the
# plug-in's item; it plays the tone sample for sample with the site's title and
# artist. A second play within the analysis cache's lifetime runs the
# program no more.
stream_page_case() {
  local dir="$work/e1" page="$http/watch?v=e1" item="zu+http://127.0.0.1:$http_port/watch?v=e1"
  local stub="$work/e1/yt-dlp"
  mkdir -p "$dir"
  ffmpeg -v error -f lavfi -i sine=f=440:d=5 -c:a aac "$www/tone.m4a"
  chmod 0644 "$www/tone.m4a"
  ffmpeg -v error -i "$www/tone.m4a" -f f64le - > "$dir/expected.f64"
  printf '<!DOCTYPE html>\n<html><head><title>watch</title></head><body>e1</body></html>\n' > "$www/watch"
  cat > "$stub" <<PY
#!/usr/bin/env python3
import json, sys
with open("$dir/argv", "ab") as runs:
    runs.write(b"\\0".join(a.encode() for a in sys.argv[1:]) + b"\\n")
if sys.argv[1:] == ["--version"]:
    print("2021.12.17")
else:
    print(json.dumps({"title": "T", "uploader": "U", "url": "$http/tone.m4a", "ext": "m4a"}))
PY
  chmod +x "$stub"
  printf '{"log":{"path":"%s","core":"debug"},"ytdl":{"source":"external","prefer":true}}' \
    "$dir/zu.log" > "$dir/settings.json"
  # A short song first: its end tells that the command line was handled.
  bb_start_player "$work/song.flac" /zu_load_config "$dir/settings.json"
  bb_wait_event '^on_playback_stop' "stream page settings"
  bb_exit_player "stream page settings"
  bb_store_ytdl_path "$stub"
  rm -f "$dir/argv"

  # The tone plays once, then again from a second start's hand-over.
  TAMBERLYNE_PLAYBACK_SAMPLES="$dir/heard.f64" TAMBERLYNE_PLAYBACK_FIELDS='%title%|%artist%|%_path_raw%' \
    bb_start_player "$page"
  bb_wait_event '^on_playback_stop' "$page"
  [ "$(grep -E '^on_playback_(starting|new_track|stop) ' "$events")" = "on_playback_starting 1 playing
on_playback_new_track $item
on_playback_stop 1" ] || fail "unexpected playback events ($page)"
  grep -qxF "on_playback_fields T|U|$item" "$events" ||
    fail "the item's title, artist and address: $(grep fields "$events" | sort -u)"
  : > "$events"
  "$repo/run.sh" "$page" >/dev/null 2>&1 || fail "run.sh $page failed in the second start"
  bb_wait_event '^on_playback_stop' "$page, the second play"
  grep -qxF "on_playback_new_track $item" "$events" || fail "the second start played no page"
  bb_exit_player "$page"
  # Each play is ffmpeg's decoding of the file, bit for bit, from its first
  # sample to its last: the capture hands on the end of a play that ends
  # between two of its ticks.
  python3 - "$dir/expected.f64" "$dir/heard.f64" <<'PY' || fail "the samples heard are not ffmpeg's decoding of tone.m4a, twice"
import sys
expected, heard = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print("heard %d samples; ffmpeg: %d a play" % (len(heard) // 8, len(expected) // 8), file=sys.stderr)
sys.exit(0 if heard == expected + expected else 1)
PY
  python3 - "$dir/argv" "$page" <<'PY' || fail "the extractor's runs: $(od -c "$dir/argv" | head)"
import sys
runs = [line.split(b"\0") for line in open(sys.argv[1], "rb").read().splitlines()]
pages = [run for run in runs if run != [b"--version"]]
# One analysis for both plays; the page's address last, after the end of
# the switches.
sys.exit(0 if len(pages) == 1 and pages[0][-2:] == [b"--", sys.argv[2].encode()] else 1)
PY
  ! grep -qvxF 127.0.0.1 "$work/nginx/peers.log" || fail "nginx served another peer: $(sort -u "$work/nginx/peers.log")"
  ! pgrep -f "$dir/" >/dev/null || fail "a child of the player is still running: $(pgrep -af "$dir/")"
  # The later cases play without the extractor program.
  printf '{"log":{"core":"info"},"ytdl":{"source":"none","prefer":false}}' > "$dir/settings.json"
  bb_start_player "$work/song.flac" /zu_load_config "$dir/settings.json"
  bb_wait_event '^on_playback_stop' "stream page settings reset"
  bb_exit_player "stream page settings reset"
  echo "$bb_name: played $page through the extractor program"
}

if runs servers && have nginx; then
  mkdir -p "$work/nginx/temp"
  printf 'u:%s\n' "$(openssl passwd -apr1 pw)" > "$work/nginx/htpasswd"
  chmod 0644 "$work/nginx/htpasswd"
  start_peer nginx 2 nginx_config nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;"
  http_port=${ports[0]} https_port=${ports[1]}
  http="http://127.0.0.1:$http_port"
  printf '#EXTM3U\n#EXTINF:1,song\n%s\n#EXTINF:1,other\n%s\n' "$http/song.flac" "$http/other.flac" > "$www/list.m3u8"
  play_case "$http/song.flac" "$http/song.flac"
  # The player's own request for the content type has ended before the
  # decoder's, which is the last one that nginx logs (at its end).
  last=$(grep '^/song.flac ' "$work/nginx/access.log" | tail -n 1)
  [[ "$last" == "/song.flac Lavf"* ]] || fail "the player held its own connection beside ffmpeg's: $last"
  for path in /live /redirmp3 /noextwav; do
    play_case "$http$path" "$http$path"
  done
  # Before the host is trusted its self-made certificate is refused: one
  # error, nothing heard.
  untrusted="https://127.0.0.1:$https_port/song.flac"
  before=$( (cat "$crash_log" 2>/dev/null || true) | wc -l)
  bb_start_player "$untrusted"
  bb_wait_event '^on_playback_stop' "$untrusted"
  bb_exit_player "$untrusted"
  ! grep -q '^on_playback_time 2' "$events" || fail "an untrusted certificate was accepted ($untrusted)"
  # grep -q ends at the first match; fed through a pipe, under pipefail the
  # writer it leaves behind would fail the test. Hence <(...).
  grep -qE '^(Unable to open item for playback|Decoding failure)' <(tail -n +"$((before + 1))" "$crash_log") ||
    fail "an untrusted certificate gave no playback error ($untrusted)"
  echo "$bb_name: refused $untrusted"
  trust_loopback
  play_case "https://127.0.0.1:$https_port/song.flac" "https://127.0.0.1:$https_port/song.flac"
  play_case "http://u:pw@127.0.0.1:$http_port/private/song.flac" "http://u@127.0.0.1:$http_port/private/song.flac"
  play_case "$http/list.m3u8" "$http/song.flac" "$http/other.flac"
  stream_page_case
fi

# Two stations on icecast2, each fed by ffmpeg with a tone of its own: an
# MP3 mount with ICY titles and an Ogg Vorbis mount whose titles come in the
# comments of new links. While the player plays a station on the private
# sound server, the station's title changes twice: each change is one "Now
# playing" line on standard error, the station counts one listener, and the
# sink hears the station's tone.
icecast_config() {
  local dir="$work/icecast" user=
  [ "$(id -u)" -ne 0 ] || user="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
  cat > "$dir/icecast.xml" <<CONF
<icecast>
<limits><sources>2</sources></limits>
<authentication><source-password>sourcepw</source-password>
<admin-user>admin</admin-user><admin-password>adminpw</admin-password></authentication>
<hostname>127.0.0.1</hostname>
<listen-socket><port>${ports[0]}</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>$dir</basedir><logdir>$dir/log</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
<security><chroot>0</chroot>$user</security>
</icecast>
CONF
  chmod 0644 "$dir/icecast.xml"
}

# station_start MOUNT FREQUENCY: ffmpeg sends the sine to the mount until
# the script ends; returns once the mount answers.
station_start() {
  local mount=$1 frequency=$2 codec=libmp3lame type=audio/mpeg format=mp3 waited=0 code
  if [[ "$mount" == *.ogg ]]; then
    codec=libvorbis type=audio/ogg format=ogg
  fi
  local sine="0.125*sin(2*PI*$frequency*t)"
  bb_spawn "$work/icecast/source${mount//\//_}.out" ffmpeg -nostdin -loglevel error -re -f lavfi \
    -i "aevalsrc=$sine|$sine:s=44100" -c:a "$codec" -b:a 128k -content_type "$type" \
    -ice_name "Test Radio" -f "$format" "icecast://source:sourcepw@127.0.0.1:$icecast_port$mount"
  until code=$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "http://127.0.0.1:$icecast_port$mount" || true)
    [ "$code" = 200 ]; do
    [ "$waited" -lt 200 ] || fail "the mount $mount did not appear: $(cat "$work/icecast/log/error.log")"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# station_title MOUNT ARTIST TITLE: the title of the next song, through
# icecast's admin request: an MP3 mount's stream title "ARTIST - TITLE", an
# Ogg mount's ARTIST and TITLE comments.
station_title() {
  local mount=$1 fields
  if [[ "$mount" == *.ogg ]]; then
    fields=(--data-urlencode "artist=$2" --data-urlencode "title=$3")
  else
    fields=(--data-urlencode "song=$2 - $3")
  fi
  curl -sf -o /dev/null -G -u admin:adminpw --data-urlencode "mount=$mount" --data-urlencode mode=updinfo \
    "${fields[@]}" "http://127.0.0.1:$icecast_port/admin/metadata" || fail "icecast refused the title of $mount"
}

# Waits until standard error holds the line; fails when the player ends
# first. The limit guards against a hang and is no speed goal (an Ogg
# station's new link reaches the player some 25 s after the change).
wait_stderr_line() {
  local waited=0
  until grep -qxF "$1" "$work/player.err" 2>/dev/null; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended early ($1); standard error: $(cat "$work/player.err")"
    [ "$waited" -lt 1200 ] || fail "no line '$1' on standard error within 120 s: $(cat "$work/player.err")"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# radio_case MOUNT FREQUENCY
radio_case() {
  local mount=$1 frequency=$2 url="http://127.0.0.1:$icecast_port$1" before line seen log clients
  station_title "$mount" "First Artist" "First Song"
  pulse_begin
  pulse_record "$pulse/recorded.wav"
  before=$( (cat "$crash_log" 2>/dev/null || true) | wc -l)
  : > "$events"
  TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio "$repo/run.sh" "$url" > "$work/player.out" 2> "$work/player.err" &
  player_pid=$!
  bb_wait_event '^on_playback_time 2$' "$url"
  for line in "Second Artist|Second Song" "Third Artist|Third Song"; do
    station_title "$mount" "${line%|*}" "${line#*|}"
    wait_stderr_line "tamberlyne: Now playing: ${line%|*} - ${line#*|}"
  done
  # The station has one listener: the player holds no connection of its own
  # beside the decoder's.
  clients=$(curl -sf -u admin:adminpw "http://127.0.0.1:$icecast_port/admin/listclients?mount=$mount") ||
    fail "icecast did not list the listeners of $mount"
  seen=$(grep -o '<listener[ >]' <<<"$clients" | wc -l)
  [ "$seen" -eq 1 ] || fail "$seen listeners of $mount while the player played it: $clients"
  # The third song is heard for a while; the recording needs no more.
  sleep 1
  bb_exit_player "$url"
  pulse_record_end
  for line in "Second Artist - Second Song" "Third Artist - Third Song"; do
    seen=$(grep -cxF "tamberlyne: Now playing: $line" "$work/player.err" || true)
    [ "$seen" -eq 1 ] || fail "'Now playing: $line' was on standard error $seen times ($url): $(cat "$work/player.err")"
  done
  log=$(tail -n +"$((before + 1))" "$crash_log")
  ! grep -qE '^(Unable to open item for playback|Decoding failure|Unable to continue decoding)' <<<"$log" ||
    fail "a playback error ($url)"
  PYTHONPATH="$pulse" python3 - "$pulse/recorded.wav" "$frequency" <<'PY' || fail "the sink did not hear the station's tone ($url)"
import math, sys
from wav_left import left, measure

# The station's sine has a peak of 1/8 in both channels: blocks above half
# its RMS carry it.
rms = 0.125 / math.sqrt(2)
level, frequency, blocks = measure(left(sys.argv[1]), rms / 2)
print("sink %.5f RMS, %.1f Hz in %d blocks" % (level, frequency, blocks), file=sys.stderr)
# At least three seconds of the tone, at its level within what the coder
# takes (under 1 dB).
ok = (blocks >= 300 and abs(frequency - float(sys.argv[2])) < 5
      and abs(20 * math.log10(max(level, 1e-9) / rms)) < 1)
sys.exit(0 if ok else 1)
PY
  pulse_end
  echo "$bb_name: $url: two title changes on standard error, one listener, the station heard"
}

if runs radio && ! bb_have_pulse; then
  echo "$bb_name: skipped the radio cases: pulseaudio is not installed"
elif runs radio && have icecast2 ffmpeg curl; then
  mkdir -p "$work/icecast/log"
  chmod 0777 "$work/icecast" "$work/icecast/log"
  start_peer icecast2 1 icecast_config icecast2 -c "$work/icecast/icecast.xml"
  icecast_port=${ports[0]}
  station_start /live.mp3 440
  station_start /live.ogg 660
  radio_case /live.mp3 440
  radio_case /live.ogg 660
fi

# Anonymous and read-only, TLS offered on request.
vsftpd_config() {
  local dir="$work/vsftpd" passive=$((20000 + (ports[0] * 7 + $1 * 97) % 40000))
  cat > "$dir/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=${ports[0]}
pasv_enable=YES
pasv_min_port=$passive
pasv_max_port=$((passive + 50))
anonymous_enable=YES
anon_root=$www
no_anon_password=YES
local_enable=NO
write_enable=NO
secure_chroot_dir=$dir/empty
seccomp_sandbox=NO
vsftpd_log_file=$dir/vsftpd.log
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
require_ssl_reuse=NO
rsa_cert_file=$work/server.pem
rsa_private_key_file=$work/server.key
CONF
}

if runs servers && have vsftpd && needs_root vsftpd; then
  mkdir -p "$work/vsftpd/empty"
  start_peer vsftpd 1 vsftpd_config vsftpd "$work/vsftpd/vsftpd.conf"
  ftp_port=${ports[0]}
  play_case "ftp://127.0.0.1:$ftp_port/song.flac" "ftp://127.0.0.1:$ftp_port/song.flac"
  trust_loopback
  play_case "ftpes://127.0.0.1:$ftp_port/song.flac" "ftpes://127.0.0.1:$ftp_port/song.flac"
fi

# WebDAV, read-only.
lighttpd_config() {
  local dir="$work/lighttpd" user=
  [ "$(id -u)" -ne 0 ] || user=$'server.username = "nobody"\nserver.groupname = "nogroup"'
  cat > "$dir/lighttpd.conf" <<CONF
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = ${ports[0]}
server.errorlog = "$dir/error.log"
server.modules = ("mod_webdav")
webdav.activate = "enable"
webdav.is-readonly = "enable"
$user
CONF
}

if runs servers && have lighttpd; then
  mkdir -p "$work/lighttpd"
  chmod 0777 "$work/lighttpd"
  start_peer lighttpd 1 lighttpd_config lighttpd -D -f "$work/lighttpd/lighttpd.conf"
  dav_port=${ports[0]}
  play_case "webdav-http://127.0.0.1:$dav_port/song.flac" "webdav-http://127.0.0.1:$dav_port/song.flac"
fi

# One share; its user is made for this run and removed at exit.
smbd_config() {
  local dir="$work/smbd"
  cat > "$dir/smb.conf" <<CONF
[global]
smb ports = ${ports[0]}
interfaces = lo
bind interfaces only = yes
lock directory = $dir/lock
state directory = $dir/state
cache directory = $dir/cache
private dir = $dir/private
pid directory = $dir/pid
ncalrpc dir = $dir/ncalrpc
passdb backend = tdbsam:$dir/private/passdb.tdb
log file = $dir/log.%m
server role = standalone server
map to guest = Never
load printers = no
printing = bsd
printcap name = /dev/null
disable spoolss = yes
disable netbios = yes
[share]
path = $www
read only = yes
guest ok = no
CONF
}

if runs servers && have smbd smbpasswd && needs_root smbd; then
  for sub in lock state cache private pid ncalrpc; do
    mkdir -p "$work/smbd/$sub"
  done
  smb_user="tambb$$"
  useradd -M -N -s /usr/sbin/nologin "$smb_user" || fail "useradd $smb_user failed"
  bb_at_exit userdel "$smb_user"
  # smbd starts its RPC helpers on demand, as daemons of their own.
  bb_at_exit bb_stop_given "--configfile=$work/smbd/smb.conf"
  # smbpasswd reads only the password database's place from the file.
  ports=(1445)
  smbd_config
  printf 'pw\npw\n' | smbpasswd -c "$work/smbd/smb.conf" -a -s "$smb_user" >/dev/null || fail "smbpasswd failed"
  start_peer smbd 1 smbd_config smbd --foreground --no-process-group -s "$work/smbd/smb.conf"
  smb_port=${ports[0]}
  play_case "smb://$smb_user:pw@127.0.0.1:$smb_port/share/song.flac" "smb://$smb_user@127.0.0.1:$smb_port/share/song.flac"
fi

# ZIP archives, made by zip: a song with a readme before it, played by the
# archive's own path and by the path of its member.
if runs servers && have zip; then
  mkdir zipped
  cp song.flac zipped/song.flac
  echo "read me" > zipped/readme.txt
  (cd zipped && zip -q ../song.zip readme.txt song.flac && zip -q ../bad.zip song.flac)
  archive="file://$work/song.zip"
  member="unpack://zip|${#archive}|$archive|song.flac"
  play_case song.zip "$member"
  play_case "$member" "$member"

  # One byte in the middle of the only entry's data flipped: one error
  # report, and nothing plays.
  python3 - bad.zip <<'PY'
import struct, sys, zipfile
path = sys.argv[1]
entry = zipfile.ZipFile(path).infolist()[0]
data = bytearray(open(path, "rb").read())
name_size, extra_size = struct.unpack_from("<HH", data, entry.header_offset + 26)
data[entry.header_offset + 30 + name_size + extra_size + entry.compress_size // 2] ^= 0xFF
open(path, "wb").write(data)
PY
  bb_start_player bad.zip
  bb_wait_event '^on_playback_stop' bad.zip
  bb_expect_events bad.zip "on_playback_starting 1" "on_playback_stop 1"
  bb_exit_player bad.zip
  reports=$(grep -cE '^(Information: The following errors occurred|Unable to open item for playback)' "$work/player.out" || true)
  [ "$reports" -eq 1 ] || fail "the damaged archive gave $reports error reports, not one"
  grep -qF "file://$work/bad.zip: " "$work/player.out" || fail "the error report does not name the damaged archive"
  echo "$bb_name: the damaged archive was reported once"
fi
echo "$bb_name: passed"
