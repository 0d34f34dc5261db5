#!/usr/bin/env bash
# Times vaxe64 decoding Ogg Opus, Ogg Vorbis and Opus in M4A (10 minutes of
# 48 kHz stereo made by sox) beside the codecs' own decoders: opusdec,
# oggdec and ffmpeg. Run by hand after a build:
#   bench/encoders_ogg.sh [build folder, default build/release]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
vaxe=$build/bin/vaxe64
[[ -x $vaxe ]] || { echo "no $vaxe: build the encoders first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"
sox -n -r 48000 -b 16 -c 2 in.wav synth 600 pinknoise vol 0.5
opusenc --quiet in.wav in.opus
oggenc -Q -o in.ogg in.wav
ffmpeg -v error -y -i in.wav -c:a libopus -f mp4 in.m4a
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Opus' "$vaxe -s -D -o out-opus.wav in.opus" \
  -n 'opusdec --float' 'opusdec --quiet --float in.opus out-opusdec.wav'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Vorbis' "$vaxe -s -D -o out-vorbis.wav in.ogg" \
  -n 'oggdec' 'oggdec -Q -o out-oggdec.wav in.ogg'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Opus in M4A' "$vaxe -s -D -o out-m4a.wav in.m4a" \
  -n 'ffmpeg libopus' 'ffmpeg -v error -c:a libopus -i in.m4a -f null -'
