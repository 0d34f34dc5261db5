#!/usr/bin/env bash
# Builds the programs of the tests labelled "tsan" (the video graph's) in a
# ThreadSanitizer tree of their own, build/tsan, and runs them there.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAM_TSAN=ON -DTAM_BENCH=OFF >/dev/null
cmake --build build/tsan --target tam_tsan_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$(pwd)/scripts/tsan.supp}
ctest --test-dir build/tsan --output-on-failure --no-tests=error -L tsan -j "$(nproc)"
