#!/usr/bin/env bash
# run_unprivileged.sh PROGRAM [ARGUMENT...]: runs a test program as the user
# nobody when root starts it, and as it is otherwise. Its tests need a
# permission to be refused, which root never is (CI runs as root). The
# program is reached through a folder of its own that nobody may enter (the
# checkout may lie in a folder only root may enter), and runs in a home and
# with a folder for its pictures of its own; all are removed afterwards.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
program=$1
shift
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
chmod 755 "$place"
ln "$program" "$place/" 2>/dev/null || cp "$program" "$place/"
# The shared copies of the libraries a test program links lie beside it in
# lib/; they come along the same way, and the loader is pointed at them.
libraries=$(dirname "$program")/lib
if [ -d "$libraries" ]; then
  mkdir "$place/lib"
  for library in "$libraries"/*.so; do
    [ -e "$library" ] || continue
    ln "$library" "$place/lib/" 2>/dev/null || cp "$library" "$place/lib/"
  done
  export LD_LIBRARY_PATH="$place/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
mkdir "$place/home" "$place/output"
chown nobody:nogroup "$place/home" "$place/output"
cd "$place/home"
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$place/home" TMPDIR=/tmp TAM_TEST_OUTPUT_DIR="$place/output" \
  "$place/$(basename "$program")" "$@" || status=$?
# The pictures the tests left go where the other programs' go, beside the
# folder of test programs.
shopt -s nullglob
pictures=("$place/output"/*.png)
if [ "${#pictures[@]}" -gt 0 ]; then
  mkdir -p "$(dirname "$program")/../test-output"
  cp "${pictures[@]}" "$(dirname "$program")/../test-output/"
fi
exit "$status"
