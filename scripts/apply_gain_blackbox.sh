#!/usr/bin/env bash
# Lossless gain on an M4A as a user meets it, end to end: an ffmpeg-made M4A
# without ReplayGain values is given to the context command "ReplayGain/Apply
# ReplayGain to files (no prompt, using last settings)" on the program's
# command line, started through run.sh, with the saved options of the
# apply-gain form in the profile's configuration store (track gain, target
# 89). The program measures the file and raises it by whole steps of 2^(1/4):
# every sample ffmpeg decodes afterwards is the original's times that factor,
# and faad still decodes it. The same command with the opposite gain given as
# the specified gain then restores the original bytes exactly. Needs sox,
# ffmpeg, faad, sqlite3 and python3.
# Writes nothing into the working tree.
set -euo pipefail
. "$(dirname "$0")/blackbox_common.sh"
bb_begin apply_gain_blackbox

command="/context_command:ReplayGain/Apply ReplayGain to files (no prompt, using last settings)"
# The apply-gain form's saved options: the saved flag, the mode and the
# specified gain.
saved=cfg_var.237468B5-0D7B-45DF-A327-37DFD9143979
mode=cfg_var.8070B39E-0B17-47B9-BDC3-7CA53C4C3965
specified=cfg_var.635E96D3-B283-4B57-9BAE-A9FED4E6A9F8

sox -n -r 44100 -c 2 -b 16 t.wav synth 20 pinknoise pinknoise vol 0.1
ffmpeg -nostdin -v error -i t.wav -c:a aac -b:a 128k t.m4a
cp t.m4a original.m4a
ffmpeg -nostdin -v error -i t.m4a -f f32le -acodec pcm_f32le before.f32

# A first start makes the profile and its configuration store.
bb_start_player
bb_poll '[ -s "$profile/config.sqlite" ]' "the configuration store"
bb_exit_player "first start"
sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configInts (name, value) VALUES ('$saved', 1)"

bb_start_player "$command" t.m4a
bb_poll '! cmp -s t.m4a original.m4a' "the rewritten file"
bb_exit_player "the gain"
[ "$(stat -c %s t.m4a)" = "$(stat -c %s original.m4a)" ] || fail "the file's size changed"

# The steps applied, from the decoded peaks; then every sample against them.
ffmpeg -nostdin -v error -i t.m4a -f f32le -acodec pcm_f32le after.f32
steps=$(python3 "$repo/scripts/gain_steps.py" before.f32 after.f32) || fail "the decoded samples are not the original's scaled by whole steps"
[ "$steps" -gt 0 ] || fail "no gain applied ($steps steps)"
faad -q -o faad.wav t.m4a || fail "faad does not decode the result"

# The opposite gain, given by hand, restores the file.
sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configInts (name, value) VALUES ('$mode', 2)"
sqlite3 "$profile/config.sqlite" \
  "INSERT OR REPLACE INTO configReals (name, value) VALUES ('$specified', $(python3 -c "print(-$steps * 1.50515)"))"
cp t.m4a raised.m4a
bb_start_player "$command" t.m4a
bb_poll '! cmp -s t.m4a raised.m4a' "the file rewritten back"
bb_exit_player "the undo"
cmp -s t.m4a original.m4a || fail "the undo did not restore the original bytes"
echo "raised by $steps steps ($(python3 -c "print('%.2f' % ($steps * 1.50515))") dB) and restored"
echo "apply_gain_blackbox: passed"
