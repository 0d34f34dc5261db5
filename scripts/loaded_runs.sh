#!/usr/bin/env bash
# loaded_runs.sh [BUILD_FOLDER] [REPETITIONS]: runs every test of an already
# built test tree (build/test by default) REPETITIONS times (10 by default),
# each test until its first failure, with stress-ng keeping every processor
# busy beside it, and prints CTest's summary lines. A test that fails under
# load is a fault to find: nothing here retries a failure. The whole log
# stays in a file whose name is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
repetitions=${2:-10}
if ! command -v stress-ng >/dev/null; then
  echo "stress-ng is not installed: scripts/deps.sh --tests installs it" >&2
  exit 2
fi
# The tests known to be slow start first, as in test.sh: a fresh build
# folder takes the record of a recent run.
costs=$build/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/ctest_costs.txt "$costs"
fi
. scripts/sanitizer_env.sh
# stress-ng in a session of its own, so that its workers end with it.
setsid stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
load=$!
trap 'kill -TERM -- "-$load" 2>/dev/null || true' EXIT
log=$(mktemp --suffix=.loaded-runs.log)
status=0
started=$SECONDS
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-fail:"$repetitions" >"$log" 2>&1 ||
  status=$?
grep -E '^[0-9]+% tests passed|^The following tests FAILED|^[[:space:]]+[0-9]+ - |^Total Test time' "$log" || true
echo "loaded runs: $repetitions repetitions, $((SECONDS - started)) s, exit status $status; log: $log"
exit "$status"
