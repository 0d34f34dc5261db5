#!/usr/bin/env bash
# The peers of library_watcher_bench: a music server's database update of the
# same cached folder of 10,000 FLAC files (only where mpd and mpc are both
# installed; this script never installs them), and inotifywait seeing a file's
# creation, beside which the watcher's delivery latency is read. Run the
# benchmark once first so that the cached folder exists.
set -euo pipefail
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tamberlyne-bench/flac-10000"
[ -e "$cache/.complete" ] || { echo "run build/test/bench/library_watcher_bench first (it makes $cache)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if command -v mpd >/dev/null && command -v mpc >/dev/null; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/mpd.conf" <<CONF
music_directory "$cache"
db_file "$work/database"
pid_file "$work/pid"
state_file "$work/state"
bind_to_address "127.0.0.1"
port "$port"
audio_output {
  type "null"
  name "null"
}
CONF
  mpd --no-daemon "$work/mpd.conf" 2>"$work/mpd.log" &
  pids+=($!)
  for _ in $(seq 100); do mpc -h 127.0.0.1 -p "$port" status >/dev/null 2>&1 && break; sleep 0.1; done
  start=$(date +%s.%N)
  mpc -h 127.0.0.1 -p "$port" --wait update >/dev/null
  end=$(date +%s.%N)
  echo "mpd database update of 10,000 files: $(awk "BEGIN { print $end - $start }") s"
else
  echo "mpd or mpc is not installed: the music server baseline is skipped"
fi

if command -v inotifywait >/dev/null; then
  mkdir "$work/watched"
  inotifywait -m -q -e create --format '%f' "$work/watched" >"$work/seen" 2>/dev/null &
  pids+=($!)
  sleep 0.5
  total=0
  for i in $(seq 20); do
    start=$(date +%s%N)
    : >"$work/watched/$i.flac"
    until grep -qx "$i.flac" "$work/seen"; do :; done
    end=$(date +%s%N)
    total=$((total + end - start))
  done
  echo "inotifywait sees a creation after $((total / 20 / 1000)) us on average (20 files)"
else
  echo "inotifywait is not installed (package inotify-tools): the creation baseline is skipped"
fi
