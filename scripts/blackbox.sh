#!/usr/bin/env bash
# What a newcomer does, end to end, in a temporary folder with a private
# home, configuration, cache and runtime folder: run.sh installs, builds and
# runs the program; a generated song plays on libsoundio's dummy device; a
# test component writes down every playback event; a second start ends the
# first. Exits non-zero with the crash log and the recorded events on
# failure. Writes nothing into the working tree.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
bb_begin blackbox

"$repo/run.sh" /dump-version v.txt || fail "run.sh /dump-version failed"
[ -s "$work/v.txt" ] || fail "v.txt did not land in the caller's folder"

bb_install_recorder

sox -n -r 44100 -c 2 -b 16 song.flac synth 3.5 sine 440
sox song.flac -t f64 song.f64

# Plays the song given as $1 and checks what the recorder and the crash log
# saw; then ends the program with a second start.
play_case() {
  local argument=$1 location="file://$work/song.flac"
  rm -f "$work/heard.f64"
  TAMBERLYNE_PLAYBACK_SAMPLES="$work/heard.f64" bb_start_player "$argument"
  bb_wait_event '^on_playback_stop' "$argument"
  bb_expect_events "$argument" "on_playback_starting 1" "on_playback_new_track $location" "on_playback_time 1" \
    "on_playback_time 2" "on_playback_time 3" "on_playback_stop 1"
  # What was heard is the song, sample for sample, to its last.
  python3 - "$work/song.f64" "$work/heard.f64" <<'PY' || fail "the samples heard are not the song's ($argument)"
import sys
expected, heard = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print("heard %d of %d samples" % (len(heard) // 8, len(expected) // 8), file=sys.stderr)
sys.exit(0 if heard == expected else 1)
PY
  grep -qF "$work/song.flac" "$crash_log" || fail "the crash log does not name the song ($argument)"

  bb_exit_player "$argument"
}

play_case song.flac
play_case "$work/song.flac"

# The first start registered the player's file types with the desktop: a WAV
# file opens in it, and its "Enqueue" action adds what it is given.
answer=$(xdg-mime query default audio/x-wav)
[ "$answer" = tamberlyne.desktop ] || fail "xdg-mime names '$answer' for audio/x-wav"
entry="$XDG_DATA_HOME/applications/tamberlyne.desktop"
sed -n '/^\[Desktop Action enqueue\]/,/^\[/p' "$entry" | grep -qE '^Exec=.* /add %U$' ||
  fail "the entry's Enqueue action: $(cat "$entry")"
echo "$bb_name: audio/x-wav opens in $answer"

# A UTF-8 playlist without byte-order mark, as Linux programs write it, read
# in the C locale: its entry with an accent plays.
m3u_case() {
  cp song.flac "café.flac"
  printf '#EXTM3U\ncafé.flac\n' > utf8.m3u
  LC_ALL=C bb_start_player utf8.m3u
  bb_wait_event '^on_playback_stop' utf8.m3u
  bb_expect_events utf8.m3u "on_playback_starting 1" "on_playback_new_track file://$work/café.flac" \
    "on_playback_time 1" "on_playback_time 2" "on_playback_time 3" "on_playback_stop 1"
  bb_exit_player utf8.m3u
}

m3u_case

# A track played to its end on the null output is counted: after a restart
# its title formatting shows one play and the time of it, and the track
# database's statistics index holds its 40-byte record.
statistics_case() {
  cp song.flac counted.flac
  local db="$profile/metadb.sqlite" table before fields
  local find="SELECT name FROM sqlite_master WHERE type = 'table' AND
    lower(name) LIKE 'metadb\_index\_%c653739f%14b3%4ef2%819b%a3e2883230ae%\_data' ESCAPE '\\'"
  table=$(sqlite3 "$db" "$find")
  before=0
  [ -z "$table" ] || before=$(sqlite3 "$db" "SELECT count(*) FROM \"$table\"")
  # On the null output ("No output"); the sound server's cases after this
  # one take the default output again.
  sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configStrings (name, value) VALUES
    ('core.output.mode', 'EEEB07DE-C2C8-44C2-985C-C85856D96DA1'),
    ('core.output.device', '5243F9AD-C84F-4723-8194-0788FC021BCC')"
  bb_start_player counted.flac
  bb_wait_event '^on_playback_stop' "counted.flac, first play"
  bb_exit_player "counted.flac, first play"

  table=$(sqlite3 "$db" "$find")
  [ -n "$table" ] || fail "no statistics index in metadb.sqlite"
  [ "$(sqlite3 "$db" "SELECT count(*) FROM \"$table\"")" = $((before + 1)) ] ||
    fail "the play added no record to the statistics index: $(sqlite3 "$db" "SELECT key, hex(value) FROM \"$table\"")"
  [ "$(sqlite3 "$db" "SELECT DISTINCT length(value) FROM \"$table\"")" = 40 ] ||
    fail "the statistics index holds other than 40-byte records: $(sqlite3 "$db" "SELECT key, hex(value) FROM \"$table\"")"

  TAMBERLYNE_PLAYBACK_FIELDS='%play_count%|%last_played%' bb_start_player counted.flac
  bb_wait_event '^on_playback_fields ' "counted.flac, after the restart"
  fields=$(grep -m1 '^on_playback_fields ' "$events")
  [[ "$fields" =~ ^on_playback_fields\ 1\|[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
    fail "after a restart the played track shows '$fields'"
  bb_wait_event '^on_playback_stop' "counted.flac, second play"
  bb_exit_player "counted.flac, second play"
  sqlite3 "$profile/config.sqlite" "DELETE FROM configStrings WHERE name IN ('core.output.mode', 'core.output.device')"
  echo "$bb_name: a played track shows ${fields#on_playback_fields } after a restart; its record is 40 bytes"
}

statistics_case

# The video plug-in takes its settings from a JSON file given on the command
# line ("/zu_load_config"), keeps them in its component file, and on the next
# start writes its log to the file they name, CR LF lines, and to the
# console log. The debug line of a missing settings file shows both.
video_plugin_case() {
  local stream="$profile/configuration/tam_deridod.so.cfg"
  printf '{"log":{"path":"%s","core":"debug"},"net":{"proxy":{"port":70000}}}' "$work/zu.log" > "$work/s.json"
  # A short song first: its end tells that the command line was handled.
  sox -n -r 44100 -c 2 -b 16 "$work/zu_song.flac" synth 1 sine 440
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/s.json"
  bb_wait_event '^on_playback_stop' "zu_load_config"
  bb_exit_player "zu_load_config"
  [ -s "$stream" ] || fail "no component file of the video plug-in"

  mkdir -p "$work/console-logs"
  sqlite3 "$profile/config.sqlite" \
    "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('core.consoleLogsFolder', '$work/console-logs')"
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/missing.json"
  bb_wait_event '^on_playback_stop' "second start"
  bb_poll 'grep -qs "failed to load config: " "$work"/console-logs/console-*.txt' "the console log"
  bb_exit_player "second start"

  grep -q $'^tam_deridod: \\[debug\\] failed to load config: .*\r$' "$work/zu.log" ||
    fail "zu.log lacks the CR LF line of the plug-in: $(od -c "$work/zu.log" | head)"
  ! grep -qv $'^tam_deridod: .*\r$' "$work/zu.log" || fail "zu.log holds a line of another form"
  [ "$(grep -c 'failed to load config: ' "$work"/console-logs/console-*.txt)" -eq 1 ] ||
    fail "the console log does not hold the line once"
  python3 - "$stream" <<'EOF' || fail "the stored port is not 65535"
import struct, sys, uuid
data = open(sys.argv[1], "rb").read()
(size,) = struct.unpack_from("<I", data, 32)
stream = data[36:36 + size]
port = uuid.UUID("166CA0C1-678D-49A1-805F-BD017979F8AD").bytes_le
at = 0
while at + 20 <= len(stream):
    guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
    payload = stream[at + 20:at + 20 + length]
    if guid == port:
        sys.exit(0 if payload == b"\x01" + struct.pack("<I", 65535) else 1)
    at += 20 + length
sys.exit(1)
EOF
}

video_plugin_case

# Two stored messages of the video plug-in in its component file (the player
# keeps components' settings there, not in its SQLite store): a search
# template of the track context menu and the site-search options, each
# stored as 01, a 32-bit length and the message. Written with their fields
# out of order, they come back after a start in the order the plug-in
# writes, the same messages: the plug-in has read and stored them.
stored_messages() { # write | check
  python3 - "$profile/configuration/tam_deridod.so.cfg" "$1" <<'PY'
import hashlib, struct, sys, uuid
path, mode = sys.argv[1], sys.argv[2]
menu_id = uuid.UUID("AE523F12-1B06-4C1F-AB70-55479D23B33E").bytes_le
site_id = uuid.UUID("613653C6-351F-4C33-9D16-EB0F239F9ADC").bytes_le
def text(field, value):
    value = value.encode()
    return bytes([field << 3 | 2, len(value)]) + value
def nested(field, fields):
    body = b"".join(fields)
    return bytes([field << 3 | 2, len(body)]) + body
def in_order(fields):
    return sorted(fields, key=lambda f: f[0] >> 3)
# SearchContextMenu: items 1, each a caption 1 and a query pattern 2;
# SiteSearchEx: add_track_number 2 and add_playlist_meta 3, booleans.
item = [text(2, "%artist% live"), text(1, "Live versions")]
site = [bytes([3 << 3, 1]), bytes([2 << 3, 1])]
written = {menu_id: nested(1, item), site_id: b"".join(site)}
expected = {menu_id: nested(1, in_order(item)), site_id: b"".join(in_order(site))}
data = open(path, "rb").read()
(size,) = struct.unpack_from("<I", data, 32)
stream, kept, found, at = data[36:36 + size], [], {}, 0
while at + 20 <= len(stream):
    guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
    found[guid] = stream[at + 20:at + 20 + length]
    if guid not in written:
        kept.append(stream[at:at + 20 + length])
    at += 20 + length
stored = lambda body: b"\x01" + struct.pack("<I", len(body)) + body
if mode == "check":
    for guid, body in expected.items():
        if found.get(guid) != stored(body):
            sys.exit("%s: stored %s, not %s" % (uuid.UUID(bytes_le=guid), (found.get(guid) or b"").hex(),
                                                  stored(body).hex()))
    print("stored messages: %s" % " ".join(stored(b).hex() for b in expected.values()))
    sys.exit(0)
for guid, body in written.items():
    kept.append(guid + struct.pack("<I", len(stored(body))) + stored(body))
body = b"".join(kept)
prefix = bytes([0x5A, 0x17, 0xC3, 0x0E, 0x9B, 0x42, 0x6D, 0xF1, 0x28, 0x84, 0x3C, 0xA7, 0x11, 0xE9, 0x70, 0x5D])
open(path, "wb").write(data[:16] + hashlib.md5(prefix + body).digest() + struct.pack("<I", len(body)) + body)
PY
}
stored_messages_case() {
  stored_messages write || fail "could not write the stored messages"
  bb_start_player "$work/zu_song.flac"
  bb_wait_event '^on_playback_stop' "the stored messages"
  bb_exit_player "the stored messages"
  stored_messages check || fail "the stored messages did not come back in the plug-in's order"
}

stored_messages_case

# The extractor-program member at start-up (stage 30): an external stub's
# version reaches the plug-in's log, the stub is run once with exactly
# "--version" and its process is gone; with Debian's program on
# PATH the system source reads its version. The external path is a keyless
# setting, so it is written into the component file between two starts.
video_extractor_case() {
  local stub="$work/ytdl/yt-dlp"
  mkdir -p "$work/ytdl"
  printf '%s\n' '#!/usr/bin/env python3' 'import os, sys' \
    "open(os.path.join(os.path.dirname(sys.argv[0]), 'argv'), 'ab').write(b'\\0'.join(a.encode() for a in sys.argv[1:]) + b'\\n')" \
    "open(os.path.join(os.path.dirname(sys.argv[0]), 'pid'), 'w').write(str(os.getpid()))" \
    "print('2021.12.17')" > "$stub"
  chmod +x "$stub"
  printf '{"log":{"path":"%s","core":"info"},"ytdl":{"source":"external"}}' "$work/ytdl.log" > "$work/ytdl.json"
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/ytdl.json"
  bb_wait_event '^on_playback_stop' "extractor settings"
  bb_exit_player "extractor settings"
  bb_store_ytdl_path "$stub"
  bb_start_player "$work/zu_song.flac"
  bb_wait_event '^on_playback_stop' "extractor start-up"
  bb_exit_player "extractor start-up"
  ! kill -0 "$(cat "$work/ytdl/pid")" 2>/dev/null || fail "the extractor's run is still there"
  # The log file is complete once the player has ended.
  grep -q "youtube-dl (external): 2021.12.17" "$work/ytdl.log" || fail "the extractor's version is not in the log"
  [ "$(cat "$work/ytdl/argv")" = "--version" ] || fail "the stub's arguments: $(od -c "$work/ytdl/argv" | head -3)"

  if [ -x /usr/bin/yt-dlp ]; then
    printf '{"log":{"path":"%s","core":"info"},"ytdl":{"source":"system"}}' "$work/ytdl.log" > "$work/ytdl.json"
    bb_start_player "$work/zu_song.flac" /zu_load_config "$work/ytdl.json"
    bb_wait_event '^on_playback_stop' "system extractor settings"
    bb_exit_player "system extractor settings"
    PATH="/usr/bin:$PATH" bb_start_player "$work/zu_song.flac"
    bb_wait_event '^on_playback_stop' "system extractor"
    bb_exit_player "system extractor"
    grep -q "youtube-dl (system): 2023.3.4" "$work/ytdl.log" || fail "Debian's extractor is not in the log"
  else
    echo "skipped: Debian's yt-dlp is not installed"
  fi
  printf '{"ytdl":{"source":"none"}}' > "$work/ytdl.json"
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/ytdl.json"
  bb_wait_event '^on_playback_stop' "extractor reset"
  bb_exit_player "extractor reset"
}

video_extractor_case

# The JavaScript member at start-up: with the machine's node as the external
# program its version reaches the plug-in's log; without the sandbox program
# on PATH the member says so and node is never run (a recording wrapper as
# the external path stays untouched). No child of the player outlives it.
video_node_case() {
  local node bin wrapper="$work/nodewrap/node" version
  if ! node=$(command -v node) || ! command -v bwrap >/dev/null; then
    echo "skipped: node or bwrap is not installed"
    return
  fi
  version=$("$node" --version)
  version=${version#v}
  printf '{"log":{"path":"%s","core":"info"},"js":{"source":"external.node","node":{"path":"%s"}}}' \
    "$work/js.log" "$node" > "$work/js.json"
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/js.json"
  bb_wait_event '^on_playback_stop' "node settings"
  bb_exit_player "node settings"
  bb_start_player "$work/zu_song.flac"
  bb_wait_event '^on_playback_stop' "node start-up"
  bb_exit_player "node start-up"
  grep -qF "JavaScript (external.node): $version" "$work/js.log" ||
    fail "node's version is not in the log: $(grep -F 'JavaScript' "$work/js.log" | head -3)"

  mkdir -p "$work/nodewrap"
  printf '#!/bin/sh\necho run >> "%s"\nexec "%s" "$@"\n' "$work/nodewrap/runs" "$node" > "$wrapper"
  chmod +x "$wrapper"
  printf '{"log":{"path":"%s","core":"info"},"js":{"source":"external.node","node":{"path":"%s"}}}' \
    "$work/js.log" "$wrapper" > "$work/js.json"
  bb_start_player "$work/zu_song.flac" /zu_load_config "$work/js.json"
  bb_wait_event '^on_playback_stop' "node wrapper settings"
  bb_exit_player "node wrapper settings"
  # Every program of the usual PATH but the sandbox.
  bin="$work/nobwrap"
  mkdir -p "$bin"
  for tool in /usr/local/bin/* /usr/bin/*; do
    [ "${tool##*/}" = bwrap ] || [ -e "$bin/${tool##*/}" ] || ln -s "$tool" "$bin/${tool##*/}"
  done
  PATH="$bin" bb_start_player "$work/zu_song.flac"
  bb_wait_event '^on_playback_stop' "node without the sandbox"
  PATH="$bin" bb_exit_player "node without the sandbox"
  grep -qF "JavaScript (external.node): sandbox unavailable: bwrap not found in PATH" "$work/js.log" ||
    fail "the log does not say the sandbox is missing: $(grep -F 'JavaScript' "$work/js.log" | tail -3)"
  [ ! -e "$work/nodewrap/runs" ] || fail "node ran without the sandbox"
  ! pgrep -f "$work/" >/dev/null || fail "a child of the player is still running: $(pgrep -af "$work/")"
}

video_node_case

# Language files beside the video plug-in are read as text, never run: a
# shared object under such a name leaves no marker, and a German file is
# accepted next to it while the player runs in German: the analysis of an
# item logs its stage in the file's words.
video_translation_case() {
  local components="$repo/build/release/bin/components"
  printf '#include <stdio.h>\n__attribute__((constructor)) static void f(void) { FILE* m = fopen("%s", "w"); if (m) fclose(m); }\n' \
    "$work/marker" > "$work/evil.c"
  cc -shared -fPIC -o "$work/evil.so" "$work/evil.c" || fail "no C compiler for the language-file case"
  cp "$work/evil.so" "$components/tam_deridod.xx.lang"
  printf '92\tWEXOZU\n93\tDeridod\n94\tde\n99\tDeutsch\n2034\tAnalyse\n' > "$components/tam_deridod.de.lang"
  bb_at_exit rm -f "$components/tam_deridod.xx.lang" "$components/tam_deridod.de.lang"
  rm -f "$profile/configuration/tam_deridod.so.cfg"
  printf '{"log":{"path":"%s","core":"info"}}' "$work/de.log" > "$work/de.json"
  LANG=de_DE.UTF-8 bb_start_player "$work/zu_song.flac" /zu_load_config "$work/de.json"
  bb_wait_event '^on_playback_stop' "language files"
  bb_poll 'grep -qs "tam_deridod: " "$work"/console-logs/console-*.txt' "the plug-in's line in the console log"
  bb_exit_player "language files"
  [ ! -e "$work/marker" ] || fail "a language file was run as code"
  [ -s "$profile/configuration/tam_deridod.so.cfg" ] || fail "the video plug-in did not run"
  # An item of the plug-in whose address nothing answers: its analysis
  # starts, logs its stage and fails.
  LANG=de_DE.UTF-8 bb_start_player "zu+http://127.0.0.1:9/zu_song.flac"
  bb_poll 'grep -qs ", Analyse, http://127.0.0.1:9/zu_song.flac" "$work/de.log"' "the German stage text in the log"
  bb_exit_player "language files, analysis"
  ! grep -qs ", Analysis, http://127.0.0.1:9/" "$work/de.log" || fail "the stage was logged in English"
  rm -f "$components/tam_deridod.xx.lang" "$components/tam_deridod.de.lang"
}

video_translation_case

# A FLAC of 600 s made by ffmpeg carries a sheet of three tracks (INDEX 01
# at 0, 200 and 400 s) in its "cuesheet" tag. The video plug-in reads an
# embedded sheet from an item's metadata: a local item file names the FLAC
# as its media and holds the FLAC's own tag, read back with ffprobe. Opened
# from the command line, the item plays as three subsongs of 200 s with the
# sheet's titles. Track 2's title set through the track database's
# tag-writing job (the recorder's request, as a tag editor's OK) shows at
# once and lands in the sheet the plug-in writes back into the item file,
# with no per-track title field beside it; cuebreakpoints reads the same
# breaks from the written sheet as from the FLAC's.
cue_request() { # REQUEST: handed to the recorder, renamed in whole
  printf '%s\n' "$1" > "$work/cue-requests/next" && mv "$work/cue-requests/next" "$work/cue-requests/request"
}
cue_sheet_case() {
  local requests="$work/cue-requests" item="$work/long.tam_deridod" breaks written
  local sheet=$'FILE "long.flac" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n'
  sheet+=$'  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    INDEX 01 03:20:00\r\n'
  sheet+=$'  TRACK 03 AUDIO\r\n    TITLE "Three"\r\n    INDEX 01 06:40:00\r\n'
  ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=600 -metadata "cuesheet=$sheet" "$work/long.flac" ||
    fail "ffmpeg could not make the tagged FLAC"
  python3 - "$work/long.flac" "$item" "$work/tagged.cue" <<'PY' || fail "the FLAC's cuesheet tag could not be read back"
import json, subprocess, sys
flac, item, cue = sys.argv[1:]
probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=cuesheet", "-of", "json", flac],
                       check=True, capture_output=True, text=True).stdout
sheet = json.loads(probe)["format"]["tags"]["cuesheet"]
open(cue, "w", newline="").write(sheet)
json.dump({"meta": {"CUESHEET": sheet}, "url": "file://" + flac}, open(item, "w"), indent="\t")
PY
  breaks=$(cuebreakpoints -i cue "$work/tagged.cue") || fail "cuebreakpoints cannot read the FLAC's sheet"
  [ "$breaks" = $'3:20.00\n6:40.00' ] || fail "cuebreakpoints reads the FLAC's sheet as: $breaks"

  mkdir -p "$requests"
  TAMBERLYNE_PLAYBACK_REQUESTS="$requests" TAMBERLYNE_PLAYBACK_FIELDS='%subsong%|%length_seconds%|%title%' \
    bb_start_player "$item"
  bb_wait_event '^on_playback_fields 1\|200\|One$' "the sheet's first track"
  cue_request "seek 198"
  bb_wait_event '^on_playback_fields 2\|200\|Two$' "the sheet's second track"
  cue_request "retag title Middle"
  bb_wait_event '^on_request_retag title (done|code)' "the title's tag update"
  grep -qx 'on_request_retag title done' "$events" || fail "the tag update of track 2 failed"
  bb_wait_event '^on_playback_fields 2\|200\|Middle$' "the edited title"
  cue_request "seek 198"
  bb_wait_event '^on_playback_fields 3\|200\|Three$' "the sheet's third track"
  bb_exit_player "the embedded cue sheet"
  [ "$(grep -c '^on_playback_new_track ' "$events")" -eq 3 ] || fail "the item did not play as three tracks"

  python3 - "$item" "$work/written.cue" <<'PY' || fail "the item file does not hold the edited sheet"
import json, re, sys
# The plug-in's item files end every member line, the last one too, with a
# comma.
meta = json.loads(re.sub(r",(\n\t*\})", r"\1", open(sys.argv[1]).read()))["meta"]
sheet = meta["CUESHEET"]
track2 = sheet[sheet.index("TRACK 02"):sheet.index("TRACK 03")]
if 'TITLE "Middle"' not in track2 or [name for name in meta if name.startswith("CUE_TRACK")]:
    sys.exit("meta %r" % meta)
open(sys.argv[2], "w", newline="").write(sheet)
PY
  written=$(cuebreakpoints -i cue "$work/written.cue") || fail "cuebreakpoints cannot read the written sheet"
  [ "$written" = "$breaks" ] || fail "the written sheet breaks at $written, the FLAC's at $breaks"
  echo "$bb_name: the tagged FLAC plays as three tracks of 200 s; after the edit of track 2 its sheet breaks at" $written
}

cue_sheet_case

# Context commands from the command line of a second start. Two files added
# (not played) are selected in the active playlist; "Utilities/Copy names"
# puts their two lines on the program's clipboard, which a test component
# writes out when the program quits. "Play" on the playing track, while
# nothing plays, is answered and starts nothing.
context_command_case() {
  local probe="$work/clipboard.txt" copied
  bb_build tam_clipboard_probe
  mkdir -p "$profile/user-components-x64/tam_clipboard_probe"
  cp "$repo/build/release/bin/tam_clipboard_probe.so" "$profile/user-components-x64/tam_clipboard_probe/"
  bb_at_exit rm -rf "$profile/user-components-x64/tam_clipboard_probe"
  sox -n --comment "TITLE=First song" first.flac synth 1 sine 440
  sox -n --comment "TITLE=Second song" second.flac synth 1 sine 550
  TAMBERLYNE_CLIPBOARD_PROBE="$probe" bb_start_player /add first.flac second.flac
  bb_poll 'grep -qx "selected 2" "$probe" 2>/dev/null' "two added files selected"
  "$repo/run.sh" /playing_command:Play >/dev/null 2>&1 || fail "run.sh /playing_command:Play failed"
  "$repo/run.sh" /playlist_command:"Utilities/Copy names" >/dev/null 2>&1 ||
    fail "run.sh /playlist_command:Utilities/Copy names failed"
  bb_exit_player "context commands"
  # The lines carry the files' places in the playlist, after what earlier
  # cases left there.
  copied=$(sed -n '/^clipboard$/,$p' "$probe" | tail -n +2)
  local lines='^([0-9]+)\. First song'$'\r\n''([0-9]+)\. Second song$'
  [[ "$copied" =~ $lines ]] && [ "${BASH_REMATCH[2]}" -eq $((BASH_REMATCH[1] + 1)) ] ||
    fail "the clipboard holds $(printf '%q' "$copied"), not the two names"
  ! grep -q '^on_playback_starting' "$events" || fail "Play started playback while nothing played"
  rm -rf "$profile/user-components-x64/tam_clipboard_probe"
}

context_command_case

# On the private server: what reaches the sink is the file's 1 kHz sine at
# the file's level, in every block of the file that paplay, a reference
# client of the same server recorded the same way, gets through.
pulse_case() {
  pulse_begin
  sox -n -r 44100 -c 2 -b 16 tone.flac synth 3 sine 1000 vol 0.5
  sox tone.flac "$pulse/file.wav"
  pulse_record "$pulse/reference.wav"
  paplay "$pulse/file.wav" || fail "paplay could not play the tone"
  pulse_record_end
  pulse_record "$pulse/recorded.wav"
  TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio bb_start_player tone.flac
  bb_wait_event '^on_playback_stop' PulseAudio
  bb_exit_player PulseAudio
  pulse_record_end
  PYTHONPATH="$pulse" python3 - "$pulse/file.wav" "$pulse/reference.wav" "$pulse/recorded.wav" <<'PY' ||
import math, sys
from wav_left import left, measure

# Blocks that carry the sine: above half its RMS.
floor = 0.5 * 0.5 / math.sqrt(2)
file_rms, _, file_blocks = measure(left(sys.argv[1]), floor)
_, _, reference_blocks = measure(left(sys.argv[2]), floor)
heard_rms, frequency, heard_blocks = measure(left(sys.argv[3]), floor)
print("file %.5f RMS in %d blocks, paplay %d blocks, sink %.5f RMS, %.1f Hz in %d blocks"
      % (file_rms, file_blocks, reference_blocks, heard_rms, frequency, heard_blocks), file=sys.stderr)
ok = (heard_rms > 0 and heard_blocks >= min(file_blocks, reference_blocks) and abs(frequency - 1000) < 5
      and abs(20 * math.log10(heard_rms / file_rms)) <= 0.1)
sys.exit(0 if ok else 1)
PY
    fail "the sink did not receive the tone"
  pulse_end
}

# Three WAV tracks of 300, 600 and 900 Hz (read in the player's own
# process, so that the next track's audio follows the cut at once); /next
# from a second start while the first plays: the
# 300 Hz track stops and nothing of it is heard after the cut, before or
# under the 600 Hz track.
pulse_next_case() {
  pulse_begin
  local f
  for f in 300 600 900; do
    sox -n -r 44100 -c 2 -b 16 "tone$f.wav" synth 4 sine "$f" vol 0.5
  done
  pulse_record "$pulse/recorded.wav"
  TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio bb_start_player tone300.wav tone600.wav tone900.wav
  bb_wait_event '^on_playback_time 2$' "/next: the first track"
  "$repo/run.sh" /next >/dev/null 2>&1 || fail "run.sh /next failed"
  bb_wait_event "^on_playback_new_track file://$work/tone600.wav" "/next: the second track"
  # The second track is heard for a while; the recording needs no more.
  sleep 2.5
  bb_exit_player /next
  pulse_record_end
  PYTHONPATH="$pulse" python3 - "$pulse/recorded.wav" <<'PY' || fail "/next: the old track was heard after the cut"
import math, sys
from wav_left import left

def level(part, frequency, rate=44100):
    # The peak of that sine in the block; 10 ms hold whole periods of both.
    re = sum(v * math.cos(2 * math.pi * frequency * i / rate) for i, v in enumerate(part))
    im = sum(v * math.sin(2 * math.pi * frequency * i / rate) for i, v in enumerate(part))
    return 2 * math.hypot(re, im) / len(part)

samples = left(sys.argv[1])
block, peak = 441, 0.5
levels = [(level(samples[s:s + block], 300), level(samples[s:s + block], 600))
          for s in range(0, len(samples) - block + 1, block)]
# The cut follows the last block of the first track before the second one
# is heard; a gap a loaded machine leaves inside the first track is no cut.
onset = next((b for b, (_, new) in enumerate(levels) if new > 0.9 * peak), len(levels))
heard = [b for b in range(onset) if levels[b][0] >= 0.9 * peak]
if not heard or onset == len(levels):
    sys.exit("the first track was not heard, or never stopped")
cut, new_heard = heard[-1] + 1, False
for b in range(cut + 1, len(levels)):
    old, new = levels[b]
    new_heard = new_heard or new > 0.9 * peak
    # Beside the new tone's onset a little of its edge reads as the old one.
    allowed = 0.4 * peak if new > 0.05 * peak else 0.1 * peak
    if old >= allowed:
        sys.exit("300 Hz again %d ms after the cut" % ((b - cut) * 10))
if not new_heard:
    sys.exit("the second track was not heard")
print("/next: a clean cut to the second track")
PY
  pulse_end
}

if bb_have_pulse; then
  pulse_case
  pulse_next_case
else
  echo "blackbox: PulseAudio case skipped: pulseaudio is not installed"
fi
echo "blackbox: passed"
