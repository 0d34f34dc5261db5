#!/usr/bin/env bash
# The ReplayGain scanner as a user meets it, end to end: three sox-made FLAC
# files, two tagged as album "A" and one as album "B", are scanned with the
# context command "ReplayGain/Scan as albums (by tags)" from the command line
# of the program, started through run.sh, with quiet mode switched on in the
# profile's configuration store; the ReplayGain tags the program writes are
# read back with metaflac and compared with a libebur128 oracle built here, fed
# with the samples ffmpeg decodes. Needs sox, flac, ffmpeg, sqlite3, a C
# compiler and libebur128-dev.
# Writes nothing into the working tree.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
bb_begin replaygain_blackbox

# The oracle: integrated loudness of each raw float file and of all of them
# together, "-18 - I" printed with three decimals, one line per file and a
# last line for the album.
cat > oracle.c <<'EOF'
#include <ebur128.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  /* argv: rate channels file... */
  unsigned rate = (unsigned)atoi(argv[1]), channels = (unsigned)atoi(argv[2]);
  int n = argc - 3;
  ebur128_state** states = calloc((size_t)n, sizeof *states);
  float buffer[4096 * 8];
  for (int i = 0; i < n; ++i) {
    FILE* f = fopen(argv[3 + i], "rb");
    if (!f) return 1;
    states[i] = ebur128_init(channels, rate, EBUR128_MODE_I);
    size_t got;
    while ((got = fread(buffer, sizeof(float) * channels, 4096, f)) > 0)
      ebur128_add_frames_float(states[i], buffer, got);
    fclose(f);
    double loudness;
    ebur128_loudness_global(states[i], &loudness);
    printf("%.3f\n", -18.0 - loudness);
  }
  double album;
  ebur128_loudness_global_multiple(states, (size_t)n, &album);
  printf("%.3f\n", -18.0 - album);
  return 0;
}
EOF
cc -O2 -o oracle oracle.c $(pkg-config --cflags --libs libebur128) -lm || fail "the oracle does not build"

make_track() { # name album signal...
  local name=$1 album=$2
  shift 2
  sox -n -r 44100 -c 2 -b 16 "$name.flac" "$@"
  metaflac --set-tag="ALBUM=$album" --set-tag=ARTIST=Tester --set-tag="TITLE=$name" "$name.flac"
}
make_track a1 A synth 20 pinknoise vol 0.9
make_track a2 A synth 20 sine 997 vol 0.2 synth 20 whitenoise mix vol 0.8
make_track b1 B synth 15 pinknoise vol 0.1
for t in a1 a2 b1; do
  ffmpeg -nostdin -v error -i "$t.flac" -f f32le -acodec pcm_f32le "$t.f32"
done
mapfile -t album_a < <(./oracle 44100 2 a1.f32 a2.f32)
mapfile -t album_b < <(./oracle 44100 2 b1.f32)

# A first start makes the profile and its configuration store.
bb_start_player
bb_poll '[ -s "$profile/config.sqlite" ]' "the configuration store"
bb_exit_player "first start"
sqlite3 "$profile/config.sqlite" \
  "INSERT OR REPLACE INTO configInts (name, value) VALUES ('cfg_var.D5E43E91-D52A-4417-838F-A63C1A38A9A4', 1)"

bb_start_player "/context_command:ReplayGain/Scan as albums (by tags)" a1.flac a2.flac b1.flac
tag() { # file field: the value of the tag without " dB"
  metaflac --show-tag=REPLAYGAIN_TRACK_GAIN --show-tag=REPLAYGAIN_ALBUM_GAIN --show-tag=REPLAYGAIN_TRACK_PEAK \
    "$1.flac" | grep -i "^$2=" | sed -E 's/^[^=]*=//; s/ dB$//'
}
bb_poll '[ -n "$(tag b1 REPLAYGAIN_TRACK_GAIN)" ] && [ -n "$(tag a1 REPLAYGAIN_ALBUM_GAIN)" ] && [ -n "$(tag a2 REPLAYGAIN_ALBUM_GAIN)" ]' \
  "the ReplayGain tags"
bb_exit_player "the scan"

near() { # what got wanted tolerance
  awk -v g="$2" -v w="$3" -v t="$4" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(d <= t) }' ||
    fail "$1: $2, wanted $3 within $4"
}
near "a1 track gain" "$(tag a1 REPLAYGAIN_TRACK_GAIN)" "${album_a[0]}" 0.05
near "a2 track gain" "$(tag a2 REPLAYGAIN_TRACK_GAIN)" "${album_a[1]}" 0.05
near "b1 track gain" "$(tag b1 REPLAYGAIN_TRACK_GAIN)" "${album_b[0]}" 0.05
near "a1 album gain" "$(tag a1 REPLAYGAIN_ALBUM_GAIN)" "${album_a[2]}" 0.05
[ "$(tag a1 REPLAYGAIN_ALBUM_GAIN)" = "$(tag a2 REPLAYGAIN_ALBUM_GAIN)" ] || fail "a1 and a2 differ in album gain"
[ "$(tag b1 REPLAYGAIN_ALBUM_GAIN)" = "$(tag b1 REPLAYGAIN_TRACK_GAIN)" ] || fail "b1's album gain is not its track gain"
for t in a1 a2 b1; do
  [ -n "$(tag $t REPLAYGAIN_TRACK_PEAK)" ] || fail "$t has no track peak"
done
for t in a1 a2 b1; do
  echo "$t: track $(tag $t REPLAYGAIN_TRACK_GAIN), album $(tag $t REPLAYGAIN_ALBUM_GAIN), peak $(tag $t REPLAYGAIN_TRACK_PEAK)"
done
echo "oracle: a1 ${album_a[0]}, a2 ${album_a[1]}, album A ${album_a[2]}, b1 ${album_b[0]}"
echo "replaygain_blackbox: passed"
