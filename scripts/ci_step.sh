# step NAME COMMAND...: runs the command and prints the seconds it took, also
# when it fails (its exit status is kept). Sourced by test.sh and .ci/run.
# A failed step is also noted in the file $CI_FAILED_STEPS names, if any,
# and when its output goes to a file (a step in the background), the last
# lines it wrote there go to $CI_FAILED_STEPS.tails, unless a step inside it
# already wrote its own: the innermost failure tells what failed.
step() {
  local name=$1 started=$SECONDS status=0 out= out_from=0 inner shell=$BASHPID
  shift
  echo "==== step $name: started" >&2
  if [ -n "${CI_FAILED_STEPS:-}" ]; then
    out=$(readlink "/proc/$shell/fd/1" 2>/dev/null) || out=
    if [ -f "$out" ]; then out_from=$(stat -c %s "$out"); else out=; fi
  fi
  inner=$(mktemp)
  CI_STEP_INNER_TAILS=$inner "$@" || status=$?
  echo "==== step $name: $((SECONDS - started)) s, exit status $status" >&2
  if [ "$status" != 0 ] && [ -n "${CI_FAILED_STEPS:-}" ]; then
    echo "$name: $((SECONDS - started)) s, exit status $status" >> "$CI_FAILED_STEPS"
    if [ -s "$inner" ]; then
      ci_step_tails_written
    elif [ -n "$out" ]; then
      ci_step_tail "$name" < <(tail -c "+$((out_from + 1))" "$out")
    fi
  fi
  rm -f "$inner"
  return "$status"
}
# ci_step_tail NAME: keeps the last lines of the standard input as the
# failed step's, for the run's end.
ci_step_tail() {
  [ -n "${CI_FAILED_STEPS:-}" ] || return 0
  { echo "---- the last lines of $1:"; tail -n 25; } >> "$CI_FAILED_STEPS.tails"
  ci_step_tails_written
}
# The step this one runs inside knows that a tail was kept.
ci_step_tails_written() {
  [ -z "${CI_STEP_INNER_TAILS:-}" ] || echo 1 > "$CI_STEP_INNER_TAILS"
}
