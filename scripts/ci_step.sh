# step NAME COMMAND...: runs the command and prints the seconds it took, also
# when it fails (its exit status is kept). Sourced by test.sh and .ci/run.
# A failed step is also noted in the file $CI_FAILED_STEPS names, if any.
step() {
  local name=$1 started=$SECONDS status=0
  shift
  echo "==== step $name: started" >&2
  "$@" || status=$?
  echo "==== step $name: $((SECONDS - started)) s, exit status $status" >&2
  if [ "$status" != 0 ] && [ -n "${CI_FAILED_STEPS:-}" ]; then
    echo "$name: $((SECONDS - started)) s, exit status $status" >> "$CI_FAILED_STEPS"
  fi
  return "$status"
}
