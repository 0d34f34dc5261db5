#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs tamberlyne.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAM_TESTS=OFF -DTAM_BENCH=OFF >/dev/null
cmake --build build/release --target tamberlyne tam_input_std tam_input_ffmpeg
exec build/release/bin/tamberlyne "$@"
