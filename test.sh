#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ci_step.sh
step deps scripts/deps.sh --tests
step configure cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAM_SANITIZE=ON >/dev/null
step build cmake --build build/test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A test that fails is run once more, its first output kept in the log: a
# test that fails twice fails the run.
step ctest ctest --test-dir build/test --output-on-failure --repeat until-pass:2 -j "$(nproc)"
