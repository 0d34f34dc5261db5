#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs tamberlyne from
# the caller's folder, so relative paths on the command line stay the user's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh"
# Configured once: the build configures again by itself when a CMakeLists.txt
# or a source folder changes.
if [ ! -f "$here/build/release/build.ninja" ]; then
  cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAM_TESTS=OFF -DTAM_BENCH=OFF >/dev/null
fi
# tam_all: the player and everything that ships beside it.
cmake --build "$here/build/release" --target tam_all
exec "$here/build/release/bin/tamberlyne" "$@"
