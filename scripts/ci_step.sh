# step NAME COMMAND...: runs the command and prints the seconds it took, also
# when it fails (its exit status is kept). Sourced by test.sh and .ci/run.
step() {
  local name=$1 started=$SECONDS status=0
  shift
  echo "==== step $name: started" >&2
  "$@" || status=$?
  echo "==== step $name: $((SECONDS - started)) s, exit status $status" >&2
  return "$status"
}
