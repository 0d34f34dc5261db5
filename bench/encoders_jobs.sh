#!/usr/bin/env bash
# Times vaxe64 beside sox on 10-minute sox-made inputs (24-bit 96 kHz
# stereo): decoding WAV to WAV, converting to 48 kHz (both through libsoxr)
# and measuring the peak; and AAC encoding beside ffmpeg's use of the same
# encoder (16-bit 44.1 kHz stereo), which shows the front end's overhead;
# ALAC encoding beside ffmpeg's ALAC encoder, and ffmpeg decoding both files;
# reading ALAC and FLAC in MP4 and FLAC files; decoding Ogg Opus, Ogg Vorbis
# and Opus in M4A beside opusdec, oggdec and ffmpeg; WavPack beside wvunpack
# and ulmecor64 beside ffmpeg's ALAC encoder. Run by hand after a build:
#   bench/encoders_jobs.sh [build folder, default build/release]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
vaxe=$build/bin/vaxe64
[[ -x $vaxe ]] || { echo "no $vaxe: build the encoders first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"
sox -n -r 96000 -b 24 -c 2 in.wav synth 600 sine 440 sine 1000 vol 0.8
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D' "$vaxe -s -D -o out.wav in.wav" \
  -n 'sox copy' 'sox in.wav out-sox.wav'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D -r 48000' "$vaxe -s -D -r 48000 -o out48.wav in.wav" \
  -n 'sox -r 48000' 'sox in.wav -r 48000 out48-sox.wav'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 --peak' "$vaxe -s --peak in.wav" \
  -n 'sox stats' 'sox in.wav -n stats'
sox -n -r 44100 -b 16 -c 2 cd.wav synth 600 pinknoise vol 0.5
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 --adts -c 128' "$vaxe -s --adts -c 128 -o out.aac cd.wav" \
  -n 'ffmpeg -c:a aac -b:a 128k' 'ffmpeg -v error -y -i cd.wav -c:a aac -b:a 128k out-ffmpeg.aac'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -A' "$vaxe -s -A -o out-alac.m4a cd.wav" \
  -n 'ffmpeg -c:a alac' 'ffmpeg -v error -y -i cd.wav -c:a alac out-ffmpeg-alac.m4a'
hyperfine --warmup 1 --runs 5 \
  -n 'ffmpeg decodes vaxe64 -A' 'ffmpeg -v error -i out-alac.m4a -f null -' \
  -n 'ffmpeg decodes ffmpeg alac' 'ffmpeg -v error -i out-ffmpeg-alac.m4a -f null -'
# Reading: ALAC and FLAC in MP4 decoded by vaxe64 -D beside ffmpeg, and a
# FLAC file beside the flac tool.
ffmpeg -v error -y -i cd.wav -c:a flac -strict -2 -f mp4 flac.mp4
flac -s -f -o cd.flac cd.wav
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D ALAC in MP4' "$vaxe -s -D -o read-alac.wav out-alac.m4a" \
  -n 'ffmpeg ALAC in MP4' 'ffmpeg -v error -i out-alac.m4a -f null -'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D FLAC in MP4' "$vaxe -s -D -o read-flac-mp4.wav flac.mp4" \
  -n 'ffmpeg FLAC in MP4' 'ffmpeg -v error -i flac.mp4 -f null -'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D FLAC' "$vaxe -s -D -o read-flac.wav cd.flac" \
  -n 'flac -d' 'flac -s -f -d -o read-flac-ref.wav cd.flac'
# Ogg Opus, Ogg Vorbis and Opus in M4A (48 kHz stereo) beside the codecs' own
# decoders.
sox -n -r 48000 -b 16 -c 2 in48.wav synth 600 pinknoise vol 0.5
opusenc --quiet in48.wav in.opus
oggenc -Q -o in.ogg in48.wav
ffmpeg -v error -y -i in48.wav -c:a libopus -f mp4 opus.m4a
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Opus' "$vaxe -s -D -o read-opus.wav in.opus" \
  -n 'opusdec --float' 'opusdec --quiet --float in.opus read-opusdec.wav'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Vorbis' "$vaxe -s -D -o read-vorbis.wav in.ogg" \
  -n 'oggdec' 'oggdec -Q -o read-oggdec.wav in.ogg'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D Opus in M4A' "$vaxe -s -D -o read-opus-m4a.wav opus.m4a" \
  -n 'ffmpeg libopus' 'ffmpeg -v error -c:a libopus -i opus.m4a -f null -'
# WavPack decoding beside wvunpack; ulmecor64's ALAC beside ffmpeg's.
ulmecor=$build/bin/ulmecor64
wavpack -q -y cd.wav -o cd.wv
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -D WavPack' "$vaxe -s -D -o read-wv.wav cd.wv" \
  -n 'wvunpack' 'wvunpack -q -y cd.wv -o read-wv-ref.wav'
hyperfine --warmup 1 --runs 5 \
  -n 'ulmecor64' "$ulmecor -s -o out-ulmecor.m4a cd.wav" \
  -n 'ulmecor64 --fast' "$ulmecor -s --fast -o out-ulmecor-fast.m4a cd.wav" \
  -n 'ffmpeg -c:a alac' 'ffmpeg -v error -y -i cd.wav -c:a alac out-ffmpeg-alac.m4a'
# The DSP switches: the lowpass beside sox's sinc filter, 16-bit dither
# beside sox's, and the reader thread on and off.
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 --lowpass 16000' "$vaxe -s -D --lowpass 16000 -o lpf.wav cd.wav" \
  -n 'sox sinc -16000' 'sox cd.wav -e floating-point -b 32 lpf-sox.wav sinc -16000'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 -b 16 (dither)' "$vaxe -s -D -b 16 -o d16.wav in.wav" \
  -n 'sox -b 16 dither' 'sox in.wav -b 16 d16-sox.wav dither'
hyperfine --warmup 1 --runs 5 \
  -n 'vaxe64 --adts --lowpass 16000' "$vaxe -s --adts --lowpass 16000 -o t0.aac cd.wav" \
  -n 'vaxe64 --adts --lowpass 16000 --threading' "$vaxe -s --adts --lowpass 16000 --threading -o t1.aac cd.wav"
