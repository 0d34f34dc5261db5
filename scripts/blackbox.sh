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

# Plays the song given as $1 and checks what the recorder and the crash log
# saw; then ends the program with a second start.
play_case() {
  local argument=$1 location="file://$work/song.flac"
  bb_start_player "$argument"
  bb_wait_event '^on_playback_stop' "$argument"
  bb_expect_events "$argument" "on_playback_starting 1" "on_playback_new_track $location" "on_playback_time 1" \
    "on_playback_time 2" "on_playback_time 3" "on_playback_stop 1"
  grep -q "Launching ffmpeg:" "$crash_log" || fail "no ffmpeg launch in the crash log ($argument)"
  grep -qF "$work/song.flac" "$crash_log" || fail "the crash log does not name the song ($argument)"

  bb_exit_player "$argument"
}

play_case song.flac
play_case "$work/song.flac"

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

# On a private PulseAudio server with a null sink: what reaches the sink is
# the file's 1 kHz sine at the file's level.
pulse_case() {
  local pulse="$work/pulse"
  mkdir -m 0700 "$pulse"
  export PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse" PULSE_SERVER="unix:$pulse/native"
  export PULSE_COOKIE="$pulse/cookie"
  bb_spawn "$pulse/server.log" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
    -L "module-null-sink sink_name=tone"
  local pulse_pid=$bb_pid
  local waited=0
  until pactl info >/dev/null 2>&1; do
    [ "$waited" -lt 200 ] || fail "the private sound server did not start"
    sleep 0.1
    waited=$((waited + 1))
  done
  pactl set-default-sink tone
  sox -n -r 44100 -c 2 -b 16 tone.flac synth 3 sine 1000 vol 0.5
  parecord --device=tone.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le \
    --latency-msec=20 "$pulse/recorded.wav" &
  local recorder_pid=$!
  TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio bb_start_player tone.flac
  bb_wait_event '^on_playback_stop' PulseAudio
  bb_exit_player PulseAudio
  kill -INT "$recorder_pid"
  wait "$recorder_pid" || true
  bb_stop_group "$pulse_pid"
  sox tone.flac "$pulse/file.wav"
  python3 - "$pulse/file.wav" "$pulse/recorded.wav" <<'PY' || fail "the sink did not receive the tone"
import math, struct, sys

def left(path):
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if data[at:at + 4] == b"data":
            body = data[at + 8:at + 8 + size]
            return [struct.unpack_from("<h", body, i)[0] / 32768.0 for i in range(0, len(body) - 3, 4)]
        at += 8 + size
    return []

def measure(samples, rate=44100):
    # Over the 10 ms blocks that carry the sine, leaving out silence.
    block = rate // 100
    energy_sum, counted, crossings = 0.0, 0, 0
    for start in range(0, len(samples) - block + 1, block):
        part = samples[start:start + block]
        energy = sum(v * v for v in part)
        if math.sqrt(energy / block) > 0.9 * 0.5 / math.sqrt(2):
            energy_sum += energy
            counted += block
            crossings += sum(1 for i in range(1, block) if part[i - 1] < 0 <= part[i])
    if counted == 0:
        return 0.0, 0.0
    return math.sqrt(energy_sum / counted), crossings * rate / counted

file_rms, _ = measure(left(sys.argv[1]))
heard_rms, frequency = measure(left(sys.argv[2]))
print("file %.5f, sink %.5f RMS, %.1f Hz" % (file_rms, heard_rms, frequency))
ok = heard_rms > 0 and abs(frequency - 1000) < 5 and abs(20 * math.log10(heard_rms / file_rms)) <= 0.1
sys.exit(0 if ok else 1)
PY
  unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_SERVER PULSE_COOKIE
}

if command -v pulseaudio >/dev/null && command -v parecord >/dev/null && command -v pactl >/dev/null; then
  pulse_case
else
  echo "blackbox: PulseAudio case skipped: pulseaudio is not installed"
fi
echo "blackbox: passed"
