#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ci_step.sh
step deps scripts/deps.sh --tests
step configure cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAM_SANITIZE=ON >/dev/null
step build cmake --build build/test
. scripts/sanitizer_env.sh
# CTest starts the tests it knows to be slow first, from the record of earlier
# runs in the build folder. A fresh build folder takes the record of a recent
# run: scripts/ctest_costs.txt, the tests of a second or more (refreshed with
# awk 'NF == 3 && $3 >= 1' build/test/Testing/Temporary/CTestCostData.txt,
# then a line "---").
costs=build/test/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/ctest_costs.txt "$costs"
fi
# Each test runs once: a test that fails fails the run.
step ctest ctest --test-dir build/test --output-on-failure -j "$(nproc)"
