#!/usr/bin/env bash
# What a newcomer does, end to end, in a temporary folder with a private
# home, configuration, cache and runtime folder: run.sh installs, builds and
# runs the program; a generated song plays on libsoundio's dummy device; a
# test component writes down every playback event; a second start ends the
# first. Exits non-zero with the crash log and the recorded events on
# failure. Writes nothing into the working tree.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
cleanup() {
  for pid in "${player_pid:-}" "${pulse_pid:-}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export TAMBERLYNE_SOUNDIO_BACKEND=dummy
# A runner's proxy must never receive the player's or ffmpeg's loopback
# requests.
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy=127.0.0.0/8,localhost,::1 NO_PROXY=127.0.0.0/8,localhost,::1

profile="$XDG_CONFIG_HOME/tamberlyne-v2"
crash_log="$profile/crash reports/crash.log"
events="$work/events.txt"
export TAMBERLYNE_PLAYBACK_RECORDER="$events"

fail() {
  echo "blackbox: $*" >&2
  echo "---- crash log ----" >&2
  cat "$crash_log" >&2 2>/dev/null || echo "(none)" >&2
  echo "---- recorded events ----" >&2
  cat "$events" >&2 2>/dev/null || echo "(none)" >&2
  exit 1
}

cd "$work"
"$repo/run.sh" /dump-version v.txt || fail "run.sh /dump-version failed"
[ -s "$work/v.txt" ] || fail "v.txt did not land in the caller's folder"

cmake --build "$repo/build/release" --target tam_playback_recorder >/dev/null
mkdir -p "$profile/user-components-x64/tam_playback_recorder"
cp "$repo/build/release/bin/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"

sox -n -r 44100 -c 2 -b 16 song.flac synth 3.5 sine 440

# Plays the song given as $1 and checks what the recorder and the crash log
# saw; then ends the program with a second start.
play_case() {
  local argument=$1 location="file://$work/song.flac"
  : > "$events"
  "$repo/run.sh" "$argument" > "$work/player.out" 2>&1 &
  player_pid=$!
  # A guard against a hang, not a speed goal.
  local waited=0
  until grep -q '^on_playback_stop' "$events" 2>/dev/null; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended early ($argument)"
    [ "$waited" -lt 600 ] || fail "no end of playback within 60 s ($argument)"
    sleep 0.1
    waited=$((waited + 1))
  done
  local expected seen
  expected=$(printf '%s\n' "on_playback_starting 1" "on_playback_new_track $location" "on_playback_time 1" \
    "on_playback_time 2" "on_playback_time 3" "on_playback_stop 1")
  seen=$(grep -E '^on_playback_(starting|new_track|time|stop) ' "$events" | sed -E 's/^(on_playback_starting [0-9]+) .*/\1/')
  [ "$seen" = "$expected" ] || fail "unexpected playback events ($argument); wanted:
$expected"
  grep -q "Launching ffmpeg:" "$crash_log" || fail "no ffmpeg launch in the crash log ($argument)"
  grep -qF "$work/song.flac" "$crash_log" || fail "the crash log does not name the song ($argument)"

  "$repo/run.sh" /exit >/dev/null 2>&1 || fail "run.sh /exit failed ($argument)"
  local status=0
  wait "$player_pid" || status=$?
  player_pid=
  [ "$status" -eq 0 ] || fail "the player exited with $status ($argument)"
}

play_case song.flac
play_case "$work/song.flac"

# On a private PulseAudio server with a null sink: what reaches the sink is
# the file's 1 kHz sine at the file's level.
pulse_case() {
  local pulse="$work/pulse"
  mkdir -m 0700 "$pulse"
  export PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse" PULSE_SERVER="unix:$pulse/native"
  export PULSE_COOKIE="$pulse/cookie"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
    -L "module-null-sink sink_name=tone" > "$pulse/server.log" 2>&1 &
  pulse_pid=$!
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
  : > "$events"
  TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio "$repo/run.sh" tone.flac > "$work/player.out" 2>&1 &
  player_pid=$!
  waited=0
  until grep -q '^on_playback_stop' "$events" 2>/dev/null; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended early (PulseAudio)"
    [ "$waited" -lt 600 ] || fail "no end of playback within 60 s (PulseAudio)"
    sleep 0.1
    waited=$((waited + 1))
  done
  "$repo/run.sh" /exit >/dev/null 2>&1 || fail "run.sh /exit failed (PulseAudio)"
  wait "$player_pid" || fail "the player exited with $? (PulseAudio)"
  player_pid=
  kill -INT "$recorder_pid"
  wait "$recorder_pid" || true
  kill "$pulse_pid"
  wait "$pulse_pid" || true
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
