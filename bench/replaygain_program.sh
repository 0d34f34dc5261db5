#!/usr/bin/env bash
# The ReplayGain scan as a user runs it: the whole program (the release
# build's, or TAM_PROGRAM; the context command "ReplayGain/Scan as
# albums (by tags)" on its command line, quiet mode on, ended with /exit once
# every file bears its tags) beside loudgain (-a: track and album gain, tags
# written), on fresh copies of the same twenty three-minute sox-made FLAC
# files of one album, interleaved, RUNS times (default 3); the program's
# start and exit are in its time. Wall and CPU time (user + system of the processes and
# their children) of each side; the gains both wrote are compared (they must
# agree within 0.01 dB), and the program must decode no file through ffmpeg:
# a shim in front of ffmpeg and ffprobe on the PATH writes down every run
# (the external decoder, which writes the tags, probes each file before and
# after the write; those runs are counted).
# loudgain also measures the true peak and the loudness range, which the
# program's default scan does not: its CPU time holds that extra work.
# Needs sox, flac (metaflac) and loudgain.
set -euo pipefail
runs=${1:-3}
. "$(dirname "$0")/../scripts/blackbox_common.sh"
bb_begin replaygain_program_bench

mkdir shim src
for program in ffmpeg ffprobe; do
  real=$(command -v "$program")
  printf '#!/bin/sh\necho "%s $*" >> "%s"\nexec "%s" "$@"\n' "$program" "$work/programs.log" "$real" > "shim/$program"
  chmod +x "shim/$program"
done
export PATH="$work/shim:$PATH"
: > programs.log

for i in $(seq -w 1 20); do
  sox -R -n -r 44100 -c 2 -b 16 "src/t$i.flac" synth 180 pinknoise vol "0.$((10 + 10#$i * 4))"
  metaflac --set-tag=ALBUM=Bench --set-tag=ARTIST=Tester --set-tag="TITLE=t$i" "src/t$i.flac"
done

# The program is started without run.sh's dependency and build checks: a
# first start makes the profile and its configuration store.
program=${TAM_PROGRAM:-$repo/build/release/bin/tamberlyne}
[ -x "$program" ] || fail "build the release tree first (run.sh builds it)"
"$program" > "$work/player.out" 2>&1 &
player_pid=$!
bb_poll '[ -s "$profile/config.sqlite" ]' "the configuration store"
"$program" /exit > /dev/null 2>&1 || fail "/exit failed"
wait "$player_pid" || fail "the first start ended badly"
player_pid=
sqlite3 "$profile/config.sqlite" \
  "INSERT OR REPLACE INTO configInts (name, value) VALUES ('cfg_var.D5E43E91-D52A-4417-838F-A63C1A38A9A4', 1)"

now() { date +%s.%N; }
# CPU seconds of the waited children of this shell so far, into cpu (times
# runs in this shell: a command substitution would report its own).
children_cpu() {
  times > "$work/times"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times")
}
gain() { metaflac --show-tag="$2" "$1" | sed -E 's/^[^=]*=//; s/ dB$//'; }
all_tagged() {
  local f
  for f in ours/*.flac; do
    [ -n "$(metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN "$f")" ] || return 1
  done
}
row() { awk -v w="$2" -v c="$3" -v n="$4" 'BEGIN { printf "%-8s wall %7.3f s  cpu %7.3f s\n", ARGV[1], w / n, c / n }' "$1"; }

total_ours=0 cpu_ours=0 total_theirs=0 cpu_theirs=0
for run in $(seq "$runs"); do
  rm -rf ours theirs
  cp -r src ours
  cp -r src theirs

  children_cpu; c0=$cpu t0=$(now)
  loudgain -q -a -s i theirs/*.flac > /dev/null
  t1=$(now); children_cpu; c1=$cpu
  total_theirs=$(awk -v a="$total_theirs" -v b="$t0" -v c="$t1" 'BEGIN { print a + c - b }')
  cpu_theirs=$(awk -v a="$cpu_theirs" -v b="$c0" -v c="$c1" 'BEGIN { print a + c - b }')

  children_cpu; c0=$cpu t0=$(now)
  "$program" "/context_command:ReplayGain/Scan as albums (by tags)" ours/*.flac > "$work/player.out" 2>&1 &
  player_pid=$!
  bb_poll all_tagged "the ReplayGain tags of every file"
  "$program" /exit > /dev/null 2>&1 || fail "/exit failed"
  wait "$player_pid" || fail "the player ended badly after the scan"
  player_pid=
  t1=$(now); children_cpu; c1=$cpu
  total_ours=$(awk -v a="$total_ours" -v b="$t0" -v c="$t1" 'BEGIN { print a + c - b }')
  cpu_ours=$(awk -v a="$cpu_ours" -v b="$c0" -v c="$c1" 'BEGIN { print a + c - b }')

  for f in src/*.flac; do
    name=$(basename "$f")
    for field in REPLAYGAIN_TRACK_GAIN REPLAYGAIN_ALBUM_GAIN; do
      ours_gain=$(gain "ours/$name" "$field") theirs_gain=$(gain "theirs/$name" "$field")
      awk -v a="$ours_gain" -v b="$theirs_gain" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.01) }' ||
        fail "$name $field: ours $ours_gain, loudgain's $theirs_gain"
    done
  done
done
! grep -q '^ffmpeg ' programs.log || fail "the program decoded through ffmpeg: $(grep '^ffmpeg ' programs.log | head -3)"

echo "ReplayGain scan of 20 three-minute FLAC files (one album), mean of $runs interleaved runs:"
row loudgain "$total_theirs" "$cpu_theirs" "$runs"
row program "$total_ours" "$cpu_ours" "$runs"
awk -v o="$total_ours" -v t="$total_theirs" -v co="$cpu_ours" -v ct="$cpu_theirs" \
  'BEGIN { printf "ratio (program / loudgain): wall %.3f, cpu %.3f; gains equal within 0.01 dB\n", o / t, co / ct }'
echo "ffmpeg runs: 0 (decoding in the process); ffprobe runs of the tag writes: $(grep -c '^ffprobe ' programs.log || true) in $runs runs"
# With TAM_BENCH_JSON set, the same figures in the benchmarks' JSON shape, for
# bench/acceptance_table.sh.
if [ -n "${TAM_BENCH_JSON:-}" ]; then
  awk -v o="$total_ours" -v t="$total_theirs" -v co="$cpu_ours" -v ct="$cpu_theirs" -v n="$runs" 'BEGIN {
    printf "{\"benchmarks\": [{\"name\": \"ReplayGainScanBesideLoudgain\", \"run_type\": \"iteration\", "
    printf "\"iterations\": %d, \"real_time\": %.3f, \"cpu_time\": %.3f, \"time_unit\": \"ms\", ", n, 1000 * o / n, 1000 * co / n
    printf "\"anchor_ms\": %.3f, \"ratio\": %.4f, \"cpu_ratio\": %.4f}]}\n", 1000 * t / n, o / t, co / ct
  }' > "$TAM_BENCH_JSON"
fi
