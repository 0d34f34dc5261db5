#!/usr/bin/env bash
# The ReplayGain scanner on MP3 files as a user meets it: two lame-made MP3
# files (one with a front cover in its ID3v2 tag, one without the first
# frame that states its length) are scanned with the context command
# "ReplayGain/Scan per-file track gain" from the command line of the program,
# started through run.sh, quiet mode on. The track gains the program writes
# are read back with ffprobe and compared with a libebur128 oracle built
# here, fed with the samples ffmpeg decodes; the program decodes the files
# itself: a shim in front of ffmpeg on the PATH writes down every run, and
# none may decode one of them. Needs sox, lame, ffmpeg, sqlite3, a C
# compiler and libebur128-dev. Writes nothing into the working tree.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
bb_begin replaygain_mp3_blackbox

# The oracle: "-18 - I" of a raw float file, three decimals; a mono file is
# heard on both speakers (its one channel counts twice), as the scanner takes
# it.
cat > oracle.c <<'EOF'
#include <ebur128.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  /* argv: rate channels file */
  if (argc != 4) return 2;
  unsigned rate = (unsigned)atoi(argv[1]), channels = (unsigned)atoi(argv[2]);
  FILE* f = fopen(argv[3], "rb");
  if (!f) return 1;
  ebur128_state* state = ebur128_init(channels, rate, EBUR128_MODE_I);
  if (channels == 1) ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
  float buffer[4096 * 8];
  size_t got;
  while ((got = fread(buffer, sizeof(float) * channels, 4096, f)) > 0)
    ebur128_add_frames_float(state, buffer, got);
  fclose(f);
  double loudness;
  ebur128_loudness_global(state, &loudness);
  printf("%.3f\n", -18.0 - loudness);
  return 0;
}
EOF
cc -O2 -o oracle oracle.c $(pkg-config --cflags --libs libebur128) -lm || fail "the oracle does not build"

sox -n -r 44100 -c 2 -b 16 loud.wav synth 12 pinknoise vol 0.8
sox -n -r 48000 -c 1 -b 16 quiet.wav synth 9 sine 997 vol 0.1 synth 9 whitenoise mix vol 0.5
ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=512x512:d=1,geq=random(1)*255:128:128" -frames:v 1 cover.jpg
lame --quiet -b 192 --ti cover.jpg --ta Tester --tt Loud loud.wav loud.mp3
lame --quiet -t -V 4 --ta Tester --tt Quiet quiet.wav quiet.mp3
ffmpeg -nostdin -v error -i loud.mp3 -f f32le -c:a pcm_f32le loud.f32
ffmpeg -nostdin -v error -i quiet.mp3 -f f32le -c:a pcm_f32le quiet.f32
want_loud=$(./oracle 44100 2 loud.f32)
want_quiet=$(./oracle 48000 1 quiet.f32)

mkdir shim
real_ffmpeg=$(command -v ffmpeg)
printf '#!/bin/sh\necho "$*" >> "%s"\nexec "%s" "$@"\n' "$work/ffmpeg-runs.log" "$real_ffmpeg" > shim/ffmpeg
chmod +x shim/ffmpeg
export PATH="$work/shim:$PATH"
: > ffmpeg-runs.log

# A first start makes the profile and its configuration store.
bb_start_player
bb_poll '[ -s "$profile/config.sqlite" ]' "the configuration store"
bb_exit_player "first start"
sqlite3 "$profile/config.sqlite" \
  "INSERT OR REPLACE INTO configInts (name, value) VALUES ('cfg_var.D5E43E91-D52A-4417-838F-A63C1A38A9A4', 1)"

bb_start_player "/context_command:ReplayGain/Scan per-file track gain" loud.mp3 quiet.mp3
gain() { # file: the track gain's value without " dB"
  "$real_ffmpeg" -nostdin -v error -i "$1" -f ffmetadata - 2>/dev/null | grep -i '^REPLAYGAIN_TRACK_GAIN=' |
    sed -E 's/^[^=]*=//; s/ dB$//'
}
bb_poll '[ -n "$(gain loud.mp3)" ] && [ -n "$(gain quiet.mp3)" ]' "the ReplayGain tags"
bb_exit_player "the scan"

near() { # what got wanted tolerance
  awk -v g="$2" -v w="$3" -v t="$4" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(d <= t) }' ||
    fail "$1: $2, wanted $3 within $4"
}
near "loud track gain" "$(gain loud.mp3)" "$want_loud" 0.05
near "quiet track gain" "$(gain quiet.mp3)" "$want_quiet" 0.05
if grep -q 'loud\.mp3\|quiet\.mp3' ffmpeg-runs.log; then
  fail "the program decoded through ffmpeg: $(head -3 ffmpeg-runs.log)"
fi
echo "loud: $(gain loud.mp3) (oracle $want_loud), quiet: $(gain quiet.mp3) (oracle $want_quiet)"
echo "replaygain_mp3_blackbox: passed"
