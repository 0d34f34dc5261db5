#!/usr/bin/env bash
# .ci/run on a fake tree: the real .ci/run, scripts/ci_step.sh and
# scripts/ci_memory.py beside a stand-in for every other script it calls.
# A stand-in prints 30 lines, sleeps FAKE_SLEEP seconds and fails when its
# name is in FAKE_FAIL; the one named in FAKE_MEMORY holds 300 MB until the
# run's memory sampler has seen them.
# A run whose tests, a background black box and the desktop suite fail still
# runs every step, then names each failed one with its last lines, the peak
# memory and the test tree's size, and fails; a run where all pass passes.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The run under test is a run of its own, also when this test runs inside one.
unset CI_FAILED_STEPS CI_STEP_INNER_TAILS CI_RUN CI_MEMORY_PEAK

tree=$work/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/build/test"
cp "$repo/.ci/run" "$tree/.ci/run"
cp "$repo/scripts/ci_step.sh" "$repo/scripts/ci_memory.py" "$tree/scripts/"
stand_in='#!/usr/bin/env bash
name=$(basename "$0"); name=${name%.*}
[ "$name" = network_blackbox ] && name="$name-$1"
echo "$name: started" >&2
for i in $(seq 30); do echo "$name: line $i"; done
if [ "$name" = "${FAKE_MEMORY:-}" ]; then
  python3 -c "
import os, time
held = b\"m\" * (300 << 20)
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        if int(open(os.environ[\"CI_MEMORY_PEAK\"]).read().split()[0]) >= 300 << 10:
            break
    except (OSError, IndexError, ValueError):
        pass
    time.sleep(0.1)
"
else
  sleep "${FAKE_SLEEP:-1}"
fi
case " ${FAKE_FAIL:-} " in *" $name "*) echo "$name: the stand-in fails here"; exit 3 ;; esac
exit 0'
mapfile -t called < <(grep -o 'scripts/[a-z0-9_]*\.\(sh\|py\)' "$repo/.ci/run" | sort -u |
  grep -vx -e scripts/ci_step.sh -e scripts/ci_memory.py -e scripts/skipped_tests.py)
for s in "${called[@]}"; do
  printf '%s\n' "$stand_in" > "$tree/$s"
  chmod +x "$tree/$s"
done
printf '#!/usr/bin/env python3\nprint("0 tests skipped")\n' > "$tree/scripts/skipped_tests.py"
cat > "$tree/run.sh" <<'R'
#!/usr/bin/env bash
sleep "${FAKE_SLEEP:-1}"
echo "version 0" > "$2"
R
cat > "$tree/test.sh" <<'T'
#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ci_step.sh
step build sleep "${FAKE_SLEEP:-1}"
step ctest bash -c 'for i in $(seq 40); do echo "test $i passed"; done
  case " ${FAKE_FAIL:-} " in *" ctest "*) echo "The following tests FAILED:"; echo "  17 - Fake.Case (Failed)"; exit 8 ;; esac'
T
chmod +x "$tree/run.sh" "$tree/test.sh" "$tree/.ci/run"
head -c 100000 /dev/zero > "$tree/build/test/blob"
echo build/ > "$tree/.gitignore"
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.email=ci@test -c user.name=ci commit -qm tree

# The run under test sees none of the variables of a run it may itself be
# part of (the real CI's own steps export theirs): only what a fresh shell
# has, and the stand-ins' settings.
in_clean_run() {
  env -i PATH="$PATH" HOME="$HOME" LANG="${LANG:-C.UTF-8}" TMPDIR="${TMPDIR:-/tmp}" "$@"
}

status=0
in_clean_run FAKE_SLEEP=2 FAKE_MEMORY=desktop_journeys_ui_host FAKE_FAIL="ctest blackbox desktop_blackbox" \
  timeout 300 "$tree/.ci/run" > "$work/failing.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "the failing run ended with $status"
# Every stand-in ran: test.sh's failure stopped none, nor the first black
# box's failure the ones after it.
for s in "${called[@]}"; do
  name=$(basename "$s"); name=${name%.*}
  case $name in network_blackbox) name=network_blackbox-servers ;; esac
  grep -q "^$name: started" "$work/failing.log" || fail "$s did not run"
done
grep -q '^network_blackbox-radio: started' "$work/failing.log" || fail "network_blackbox.sh radio did not run"
failed=$(sed -n '/^==== the steps that failed:/,$p' "$work/failing.log")
for name in ctest test.sh blackbox desktop_blackbox; do
  grep -q "^$name: .*exit status" <<< "$failed" || fail "the failed steps do not name $name"
done
grep -q '^upnp_blackbox: ' <<< "$failed" && fail "a step that passed is named as failed"
grep -A 25 '^---- the last lines of test.sh:' <<< "$failed" | grep -q 'Fake.Case' ||
  fail "test.sh's last lines are not shown"
grep -A 25 '^---- the last lines of blackbox:' <<< "$failed" | grep -q '^blackbox: the stand-in fails here' ||
  fail "the background black box's last lines are not shown"
grep -A 25 '^---- the last lines of desktop_blackbox:' <<< "$failed" | grep -q 'the stand-in fails here' ||
  fail "the desktop suite's last lines are not shown"
[ "$(grep -c '^---- the last lines of blackbox:' <<< "$failed")" = 1 ] ||
  fail "the black box's lines are shown more than once (the step around it kept its own)"
grep -q '^==== the test tree: [0-9.]*[KMG]$' "$work/failing.log" || fail "no size of the test tree"
peak=$(sed -n 's/^==== peak resident memory: \([0-9]*\) MiB .*/\1/p' "$work/failing.log")
[ -n "$peak" ] && [ "$peak" -ge 300 ] || fail "the peak memory \"$peak\" MiB misses the 300 MB one step held"

status=0
in_clean_run FAKE_SLEEP=1 timeout 300 "$tree/.ci/run" > "$work/passing.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the passing run ended with $status"
grep -q '^==== the steps that failed:' "$work/passing.log" && fail "the passing run names failed steps"

if [ "$failures" -ne 0 ]; then
  echo "---- the failing run's log:"; cat "$work/failing.log"
  echo "---- the passing run's log:"; tail -n 40 "$work/passing.log"
  exit 1
fi
echo "ci_run_test: all checks passed"
