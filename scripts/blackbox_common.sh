# Pieces shared by the black-box scripts; sourced, not run. bb_begin makes a
# temporary folder with a private home, configuration, cache and runtime
# folder, clears the proxy variables, and points the test-only recorder
# component at an events file; the player runs through run.sh on
# libsoundio's dummy device. Everything started here is stopped, and the
# folder removed, when the script exits.

# bb_begin NAME: sets repo, work, profile, crash_log and events.
bb_begin() {
  bb_name=$1
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  work=$(mktemp -d)
  player_pid=
  bb_groups=()
  bb_exit_commands=()
  trap bb_cleanup EXIT

  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime"
  # The start-up file-type registration writes the desktop entry, the MIME
  # package and the machine hive under the data home: keep them in the run's
  # folder even when the caller's environment names another.
  export XDG_DATA_HOME="$work/data"
  unset TAMBERLYNE_REGISTRY_MACHINE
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
  cd "$work"
}

# bb_at_exit COMMAND...: runs the command when the script exits (last
# registered first), also after a failure.
bb_at_exit() {
  bb_exit_commands=("$(printf '%q ' "$@")" "${bb_exit_commands[@]}")
}

bb_cleanup() {
  local pid command
  if [ -n "${player_pid:-}" ] && kill -0 "$player_pid" 2>/dev/null; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  for pid in "${bb_groups[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for command in "${bb_exit_commands[@]}"; do
    eval "$command" || true
  done
  rm -rf "$work"
}

fail() {
  echo "$bb_name: $*" >&2
  echo "---- player output ----" >&2
  cat "$work/player.out" >&2 2>/dev/null || echo "(none)" >&2
  echo "---- crash log ----" >&2
  cat "$crash_log" >&2 2>/dev/null || echo "(none)" >&2
  echo "---- recorded events ----" >&2
  cat "$events" >&2 2>/dev/null || echo "(none)" >&2
  exit 1
}

# bb_spawn LOG COMMAND...: starts a peer in a process group of its own, so
# that it and every process it forks are stopped at exit; sets bb_pid.
bb_spawn() {
  local log=$1
  shift
  setsid "$@" > "$log" 2>&1 < /dev/null &
  bb_pid=$!
  bb_groups+=("$bb_pid")
}

# bb_stop_group PID: stops a peer started by bb_spawn before the exit.
bb_stop_group() {
  local pid kept=()
  for pid in "${bb_groups[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  bb_groups=("${kept[@]}")
  kill -TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# bb_stop_given ARGUMENT: stops every process that was given this exact
# argument: the daemons a peer starts in a session of their own, which a
# signal to the peer's process group does not reach.
bb_stop_given() {
  local cmdline pid
  for cmdline in /proc/[0-9]*/cmdline; do
    pid=${cmdline#/proc/}
    pid=${pid%/cmdline}
    # The arguments end in NULs; a process may be gone by now.
    if grep -qszxF -- "$1" "$cmdline"; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done
}

# bb_build TARGET...: builds in the release tree. The end-to-end scripts run
# side by side on that one tree, and two builds of a target at once each
# rewrite its file while the other script copies it: they take turns.
bb_build() {
  flock "$repo/build/release/.end-to-end-build.lock" cmake --build "$repo/build/release" --target "$@" >/dev/null
}

# Builds the test-only component that writes down every playback event and
# puts it into the profile's user components.
bb_install_recorder() {
  bb_build tam_playback_recorder
  mkdir -p "$profile/user-components-x64/tam_playback_recorder"
  cp "$repo/build/release/bin/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"
}

# bb_start_player ARGUMENT...: the first start of the player through run.sh,
# in the background, with an empty events file.
bb_start_player() {
  : > "$events"
  "$repo/run.sh" "$@" > "$work/player.out" 2>&1 &
  player_pid=$!
}

# bb_poll CONDITION WHAT: waits until the shell condition holds; fails when
# the player (if one was started) ends first. The limit guards against a hang
# and is no speed goal.
bb_poll() {
  local waited=0
  until eval "$1"; do
    [ -z "${player_pid:-}" ] || kill -0 "$player_pid" 2>/dev/null || fail "the player ended early ($2)"
    [ "$waited" -lt 600 ] || fail "not within 60 s: $2"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# bb_wait_event PATTERN WHAT: waits until a recorded event matches the
# extended regular expression; fails when the player ends first. The limit
# guards against a hang and is no speed goal.
bb_wait_event() {
  local waited=0
  until grep -qE "$1" "$events" 2>/dev/null; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended early ($2)"
    [ "$waited" -lt 600 ] || fail "no event '$1' within 60 s ($2)"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# bb_expect_events WHAT EVENT...: the recorded starting, new-track, time and
# stop events are exactly these (the start's paused flag left out).
bb_expect_events() {
  local what=$1 expected seen
  shift
  expected=$(printf '%s\n' "$@")
  seen=$(grep -E '^on_playback_(starting|new_track|time|stop) ' "$events" | sed -E 's/^(on_playback_starting [0-9]+) .*/\1/')
  [ "$seen" = "$expected" ] || fail "unexpected playback events ($what); wanted:
$expected"
}

# bb_exit_player WHAT: ends the running player with a second start and
# checks that it exited cleanly.
bb_exit_player() {
  "$repo/run.sh" /exit >/dev/null 2>&1 || fail "run.sh /exit failed ($1)"
  local status=0
  wait "$player_pid" || status=$?
  player_pid=
  [ "$status" -eq 0 ] || fail "the player exited with $status ($1)"
}

# bb_store_ytdl_path PROGRAM: writes the video plug-in's extractor-program
# path, a setting without a key of its own, into its component file (the
# player is not running; it has run once with the plug-in).
bb_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bb_store_ytdl_path() {
  python3 "$bb_scripts/store_extractor_path.py" "$profile/configuration/tam_deridod.so.cfg" "$1" ||
    fail "could not store the extractor's path"
}

# pulse_begin: a private PulseAudio server with a null sink "tone", the
# default; sets pulse and pulse_pid. Recordings are read with the Python
# module "wav_left" in $pulse (PYTHONPATH="$pulse"): left(path), the left
# channel of a 16-bit stereo WAV file, and measure(samples, floor), the
# median level of the 10 ms blocks louder than floor and the frequency over
# the blocks at that level.
pulse_begin() {
  pulse="$work/pulse"
  mkdir -m 0700 "$pulse"
  export PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse" PULSE_SERVER="unix:$pulse/native"
  export PULSE_COOKIE="$pulse/cookie"
  bb_spawn "$pulse/server.log" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
    -L "module-null-sink sink_name=tone"
  pulse_pid=$bb_pid
  local waited=0
  until pactl info >/dev/null 2>&1; do
    [ "$waited" -lt 200 ] || fail "the private sound server did not start"
    sleep 0.1
    waited=$((waited + 1))
  done
  pactl set-default-sink tone
  cat > "$pulse/wav_left.py" <<'PY'
import math
import struct

def left(path):
    """The left channel of a 16-bit stereo WAV file."""
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if data[at:at + 4] == b"data":
            body = data[at + 8:at + 8 + size]
            return [struct.unpack_from("<h", body, i)[0] / 32768.0 for i in range(0, len(body) - 3, 4)]
        at += 8 + size
    return []

def measure(samples, floor, rate=44100):
    """(level, frequency, blocks): over the 10 ms blocks louder than floor,
    the median block level, and the frequency over the blocks at that level.
    A loaded machine may leave a gap in the stream now and then; the blocks
    it cuts into are left out."""
    block = rate // 100
    blocks = []
    for start in range(1, len(samples) - block + 1, block):
        part = samples[start:start + block]
        rms = math.sqrt(sum(v * v for v in part) / block)
        if rms > floor:
            # Each block counts the rising zero crossings of its own steps.
            blocks.append((rms, sum(1 for i in range(start, start + block) if samples[i - 1] < 0 <= samples[i])))
    if not blocks:
        return 0.0, 0.0, 0
    level = sorted(rms for rms, _ in blocks)[len(blocks) // 2]
    clean = [crossings for rms, crossings in blocks if abs(rms / level - 1) < 0.02]
    return level, sum(clean) * rate / (len(clean) * block), len(clean)
PY
}

pulse_end() {
  bb_stop_group "$pulse_pid"
  rm -rf "$pulse"
  unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_SERVER PULSE_COOKIE
}

# pulse_record FILE: records the sink's monitor; sets recorder_pid. Returns
# once the server has the recording stream, so that nothing played after is
# missed.
pulse_record() {
  parecord --device=tone.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le \
    --latency-msec=20 "$1" &
  recorder_pid=$!
  bb_poll '[ -n "$(pactl list short source-outputs)" ]' "the recorder's stream"
}

pulse_record_end() {
  kill -INT "$recorder_pid"
  wait "$recorder_pid" || true
}

# bb_have_pulse: whether the private sound server's programs are installed.
bb_have_pulse() {
  command -v pulseaudio >/dev/null && command -v parecord >/dev/null && command -v pactl >/dev/null
}
