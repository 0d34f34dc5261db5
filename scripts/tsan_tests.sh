#!/usr/bin/env bash
# Builds the programs of the tests labelled "tsan" (the video graph's) in a
# ThreadSanitizer tree of their own, build/tsan, and runs them there.
#
# tsan_tests.sh [all|paced|unpaced]: "paced" runs only the tests that hold
# the pictures shown to the player's position in real time (within one
# frame), "unpaced" all the others. A paced test measures the scheduler as
# much as the code when the machine is busy: .ci/run runs the unpaced ones in
# the background at a low priority and the paced ones after the busy steps.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
paced='^ShowTest\..*FollowTheReference'
selection=()
case $which in
all) ;;
paced) selection=(-R "$paced") ;;
unpaced) selection=(-E "$paced") ;;
*) echo "$0: all, paced or unpaced, not '$which'" >&2; exit 2 ;;
esac
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAM_TSAN=ON -DTAM_BENCH=OFF >/dev/null
cmake --build build/tsan --target tam_tsan_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$(pwd)/scripts/tsan.supp}
ctest --test-dir build/tsan --output-on-failure --no-tests=error -L tsan "${selection[@]}" -j "$(nproc)"
